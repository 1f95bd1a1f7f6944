#pragma once

#include <string>

/** True for a plain identifier: exactly 32 characters from "0123456789abcdef". Identifiers
    arriving from the network become file names; anything else is refused.

    Plain C++ with no framework dependency, so reassembly and its fuzz target build without it. */
bool isPlainWaveformId (const std::string& id);
