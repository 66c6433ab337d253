#include "sim/pod/pod_behaviour.h"

namespace veltra::sim {

// No image is known yet: a started image does nothing on the endpoints.
std::unique_ptr<PodBehaviour> recogniseImage(const std::uint8_t* memory, std::size_t size) {
    return nullptr;
}

}  // namespace veltra::sim
