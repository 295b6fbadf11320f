#pragma once

// The program's version and the credit lines of the banner and the log header.
inline constexpr const char* kVersion = "v1.0 (TARVOLO)";
inline constexpr const char* kCreditText = "written by the QUAVERIX developers ";
inline constexpr const char* kWebAddress = "https://quaverix.example.org/";
