/*
 * Gives callers the abandoned-worker count without including the worker's own header.
 */
#include "winapi/EndpointWorkersLeft.h"

#include "endpoint/EndpointWorker.h"

namespace platform {

int endpointWorkersLeft() {
    return EndpointWorker::abandoned();
}

}  // namespace platform
