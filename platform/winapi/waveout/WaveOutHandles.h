// The table of open waveOut devices behind their HWAVEOUTs. A handle is a number that names
// a slot of the table and that slot's generation, never a pointer, so a closed or made-up
// handle is told apart safely and a closed one is not reused. Resolving a handle, as every
// waveOut call on the data path does, takes no lock and searches nothing: it indexes the
// slot, marks it in use and checks the number. Opening and closing take the table's lock.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class WaveOutDevice;

class WaveOutHandles {
  public:
    struct Slot;  // one entry of the table; defined with it
    // A device resolved from its handle; the table does not free it while this lives.
    class InUse {
      public:
        InUse() = default;
        InUse(Slot* slot, WaveOutDevice* device) : slot_(slot), device_(device) {}
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;
        explicit operator bool() const { return device_ != nullptr; }
        WaveOutDevice& operator*() const { return *device_; }
        WaveOutDevice* operator->() const { return device_; }

      private:
        Slot* slot_ = nullptr;
        WaveOutDevice* device_ = nullptr;
    };

    // Makes a device for a new handle with make(handle) and enters it; returns the handle, or
    // nullptr when the table is full. What make or a new part of the table throws leaves the
    // table as it was. The device is the table's until remove().
    static HWAVEOUT add(const std::function<std::unique_ptr<WaveOutDevice>(HWAVEOUT)>& make);
    // Any thread, at any time: a handle that add() never gave, or that was removed, gives an
    // empty InUse.
    static InUse find(HWAVEOUT handle);
    // Takes the device back once no call is using it, and retires the handle for good.
    static std::unique_ptr<WaveOutDevice> remove(HWAVEOUT handle);
};

}  // namespace platform
