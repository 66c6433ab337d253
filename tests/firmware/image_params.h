// Every built-in image as a test parameter, named after the image.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "firmware/firmware_images.h"

namespace veltra::test {

inline std::vector<firmware::ImageId> allImages() {
    std::vector<firmware::ImageId> ids;
    for (std::size_t i = 0; i < firmware::kImageCount; ++i)
        ids.push_back(static_cast<firmware::ImageId>(i));
    return ids;
}

// "capture image 8" -> "capture_image_8": GoogleTest takes only letters,
// digits and underscores in a parameter's name.
inline std::string imageParamName(const ::testing::TestParamInfo<firmware::ImageId>& p) {
    std::string name = firmware::imageName(p.param);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace veltra::test
