#pragma once

#include <cstddef>

namespace overlay
{

/** One file of the overlay page, compiled into the program from overlay/page/ (see
    cmake/OverlayPage.cmake): the server serves these and nothing else. */
struct PageAsset
{
    const char* path;        // URL path: "/overlay" for the page, "/overlay/<name>" for the rest
    const char* contentType; // with its charset
    const unsigned char* data;
    size_t size;
};

/** The compiled-in files; `count` receives how many. */
const PageAsset* pageAssets (size_t& count);

} // namespace overlay
