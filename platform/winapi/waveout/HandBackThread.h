// The one thread of the process that calls back, for every open waveOut device whose stream
// takes its blocks itself (OutputStream::takesBlocks), what no stream thread delivers: its
// WOM_OPEN, the blocks a reset drops or a lost device leaves, and its WOM_CLOSE. Such a
// device's blocks come back on the stream's own thread while it plays, so a thread of its own
// would only wait; one thread serves them all. It runs while any of them is open: the first to
// open starts it, the last to close joins it, so none outlives the devices and none is started
// on the data path.
#pragma once

namespace platform {

class HandBackThread {
  public:
    // Work for the thread (a device is one), queued at most once at a time.
    class Job {
      public:
        // On the thread; may deliver callbacks, and may find nothing to do.
        virtual void handBack() = 0;

      protected:
        ~Job() = default;

      private:
        friend class HandBackThread;
        Job* next_ = nullptr;  // both under the thread's lock
        bool queued_ = false;
    };

    // A device opens: starts the thread unless it runs. Throws std::system_error when no
    // thread can be had, and nothing has changed then.
    static void join();
    // A device that joined has closed and queues nothing more; the last one joins the thread.
    static void leave();
    // Runs job->handBack() on the thread soon; once if it is queued already. Any thread, while
    // the device has joined.
    static void queue(Job* job);
    // Takes job off the queue if it is there: once this returns, and its handBack() has
    // returned, the thread touches it no more.
    static void dequeue(Job* job);
    // Whether the caller is the thread, in a callback it delivers.
    static bool onThread();

  private:
    static void serve();  // the thread's body
};

}  // namespace platform
