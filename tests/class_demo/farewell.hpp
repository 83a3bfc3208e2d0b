// The farewell line of myFirstClass as bytes: ほな, ばいなら in UTF-8 (20
// bytes, with an ASCII comma and space), then a newline.
#pragma once

#include <string>

inline const std::string farewellLine =
    "\xE3\x81\xBB\xE3\x81\xAA\x2C\x20\xE3\x81\xB0\xE3\x81\x84\xE3\x81\xAA\xE3\x82\x89\n";
