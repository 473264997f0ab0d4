// What every handle object begins with: the virtual destructor the shared destroy entry
// deletes through, whatever the handle's kind.
#pragma once

class AudioHandle {
public:
    virtual ~AudioHandle() {}
};
