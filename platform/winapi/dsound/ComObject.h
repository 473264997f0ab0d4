// The reference count every COM object of the stand-in keeps: AddRef and Release for
// Interface, the object deleting itself when the count reaches 0. Derived names this class a
// friend, since only Release deletes it.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace platform {
namespace dsound {

template <class Derived, class Interface>
class ComObject : public Interface {
  public:
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

  protected:
    ComObject() = default;
    ~ComObject() = default;

  private:
    std::atomic<ULONG> refs_{1};  // any thread
};

}  // namespace dsound
}  // namespace platform
