// What every handle object begins with: the virtual destructor the shared destroy entry
// deletes through, whatever the handle's kind.
#pragma once

class AudioHandle {
  public:
    virtual ~AudioHandle() {}

    // True when the handle must not be deleted from the calling thread (a capture handle from
    // within its own callback, whose worker would wait for itself); the destroy entry then
    // leaves it alone and answers -1.
    virtual bool refuseDestroyHere() { return false; }
};
