// Small but genuine sample files for the demo disk: JPEG pictures that decode,
// a one-page PDF, a DOCX (a ZIP holding WordprocessingML), plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdemo {

// A baseline JFIF picture of width x height pixels (multiples of 8), painted by a
// scene number, with a comment segment that names it.
std::vector<uint8_t> MakeJpeg(int width, int height, int scene, const std::string& comment);

// A one-page PDF 1.4 document with a title and body lines (ASCII).
std::vector<uint8_t> MakePdf(const std::string& title, const std::vector<std::string>& lines);

// A DOCX document (stored ZIP) with one paragraph per line (UTF-8).
std::vector<uint8_t> MakeDocx(const std::vector<std::string>& paragraphs);

// A stored ZIP archive of the given (name, content) members.
std::vector<uint8_t> MakeZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members);

std::vector<uint8_t> Bytes(const std::string& text);

}  // namespace mkdemo
