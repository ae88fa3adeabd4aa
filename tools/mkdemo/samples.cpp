/*
 * Builds small sample files in memory for the demo disk: baseline JPEG pictures, single-page PDFs,
 * stored ZIP archives and minimal DOCX packages. MakeJpeg paints one flat colour per 8x8 block
 * with Paint and encodes only DC differences, using BitWriter and the codes from DcCodes. MakeDocx
 * wraps three XML parts with MakeZip, which checksums each member with Crc32. Each builder returns
 * a byte vector and uses no clock or randomness, so equal arguments give equal bytes.
 */
#include "samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace mkdemo {

namespace {

// Big-endian, the byte order of JPEG segment lengths and sizes; only the low 16 bits of v are
// written.
void Put16Be(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Little-endian, the byte order of ZIP fields; bits above the low 16 are dropped.
void Put16Le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32Le(std::vector<uint8_t>& out, uint32_t v) {
  Put16Le(out, v & 0xFFFF);
  Put16Le(out, v >> 16);
}

void Append(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

// Entropy-coded bits, with 0xFF bytes stuffed.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Takes the low count bits of bits, most significant first; each full byte is flushed at once,
  // so at most seven bits ever wait in acc_.
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((bits >> i) & 1));
      if (++n_ == 8) Flush();
    }
  }
  // Fills a partial last byte with 1 bits; when no bits are pending it writes nothing.
  void Finish() {
    while (n_ != 0) Put(1, 1);  // pad with ones
  }

 private:
  // A 0xFF data byte is followed by 0x00 so a decoder does not read it as the start of a marker.
  void Flush() {
    out_.push_back(acc_);
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    n_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// The usual luminance DC table: code lengths per category 0..11.
constexpr uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

struct Code {
  uint32_t bits;
  int length;
};

// Assigns canonical Huffman codes from the counts in kDcBits: codes of one length are consecutive,
// and each longer length starts at the doubled next code. Traced: category 0 gets 00, categories
// 1..5 get 010 to 110, category 6 gets 1110, and so on up to category 11 at nine bits.
std::array<Code, 12> DcCodes() {
  std::array<Code, 12> codes{};
  uint32_t code = 0;
  int symbol = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < kDcBits[len - 1]; ++i) codes[symbol++] = {code++, len};
    code <<= 1;
  }
  return codes;
}

// Scene colours: a sky, a ground and a sun whose place depends on the scene.
void Paint(int scene, int x, int y, int w, int h, double rgb[3]) {
  // fx and fy run from 0 at the top left towards 1; each palette pair lists the sky colour first
  // and the ground colour second.
  double fy = double(y) / h, fx = double(x) / w;
  static const double palettes[6][2][3] = {
      {{250, 140, 60}, {40, 60, 120}},  {{120, 180, 240}, {70, 140, 60}},
      {{200, 200, 210}, {120, 90, 70}}, {{30, 30, 80}, {200, 180, 120}},
      {{240, 220, 200}, {180, 60, 60}}, {{90, 160, 200}, {230, 210, 160}}};
  const auto& p = palettes[scene % 6];
  // The horizon is a sine wave around 60% of the height, and its phase shifts with the scene.
  bool ground = fy > 0.6 + 0.1 * std::sin(fx * 6.28 + scene);
  for (int c = 0; c < 3; ++c)
    rgb[c] = ground ? p[1][c] * (1.2 - fy * 0.4) : p[0][c] * (0.7 + fy * 0.5);
  // The sun moves right as the scene changes and repeats every five scenes: scene 3 puts it at x
  // 0.56.
  double sx = 0.2 + 0.12 * (scene % 5), sy = 0.25;
  // The vertical offset is scaled by h / w, so the distance is measured in widths and the sun
  // stays round on pictures that are not square.
  double d = std::hypot(fx - sx, (fy - sy) * h / w);
  if (d < 0.08 && !ground) rgb[0] = 255, rgb[1] = 235, rgb[2] = 150;
  // Clamping is needed because the ground factor reaches 1.2, which would push a channel of 230 to
  // 276.
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(rgb[c], 0.0, 255.0);
}

uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set, so the reflected polynomial is XORed in
    // without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string PdfEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only these three characters are special in a PDF literal string; all other bytes, UTF-8
    // included, pass through unchanged.
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  // Quotes are left alone because the text only ends up in element content, never in attributes.
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> MakeJpeg(int width, int height, int scene, const std::string& comment) {
  // Both sides must be multiples of 8 because every 8x8 block is written whole and nothing pads
  // the edges.
  if (width % 8 || height % 8 || width <= 0 || height <= 0)
    throw std::invalid_argument("picture sides must be multiples of 8");
  std::vector<uint8_t> out;
  out.reserve(4096);
  // Start of image; APP0 JFIF 1.01, no units, 1:1, no thumbnail.
  out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                         0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
  // The comment segment is left out when the comment is empty; its length field counts its own two
  // bytes, so a 24-byte comment gives 26.
  if (!comment.empty()) {
    out.insert(out.end(), {0xFF, 0xFE});
    Put16Be(out, static_cast<unsigned>(comment.size() + 2));
    Append(out, comment);
  }
  // One quantisation table, 16 everywhere: flat blocks need only their DC terms.
  out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
  // The segment length 0x43 = 67 is 2 length bytes + 1 table byte + 64 entries; a changed table
  // must keep that sum.
  out.insert(out.end(), 64, 16);
  // Baseline frame, three components, no subsampling, all on table 0.
  out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08});
  Put16Be(out, static_cast<unsigned>(height));
  Put16Be(out, static_cast<unsigned>(width));
  out.insert(out.end(), {0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00});
  // Huffman tables: the DC table above; an AC table holding only end-of-block.
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x1F, 0x00});
  out.insert(out.end(), std::begin(kDcBits), std::end(kDcBits));
  for (uint8_t s = 0; s < 12; ++s) out.push_back(s);
  // The AC table has class 1 and one code of length 1 for symbol 0x00, end-of-block; its length
  // 0x14 = 20 is 2 + 1 + 16 + 1, and that code is the single 0 bit written after each DC term.
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
  out.insert(out.end(), 15, 0x00);
  out.push_back(0x00);
  // Scan of all three components.
  out.insert(out.end(),
             {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00});
  // The scan header above puts each component on table 0 for both DC and AC, with the full
  // spectral range 0..63; the entropy-coded data follows directly.
  auto dc = DcCodes();
  BitWriter bits(out);
  // Each component's DC is coded as the difference from that component's previous block, starting
  // from 0.
  int previous[3] = {0, 0, 0};
  for (int by = 0; by < height / 8; ++by) {
    for (int bx = 0; bx < width / 8; ++bx) {
      double rgb[3];
      // Sampling only the block centre makes each block one flat colour, so all 63 AC terms are
      // zero.
      Paint(scene, bx * 8 + 4, by * 8 + 4, width, height, rgb);
      double ycc[3] = {0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2],
                       128 - 0.168736 * rgb[0] - 0.331264 * rgb[1] + 0.5 * rgb[2],
                       128 + 0.5 * rgb[0] - 0.418688 * rgb[1] - 0.081312 * rgb[2]};
      for (int c = 0; c < 3; ++c) {
        // DC of a flat block is 8 x (value - 128); quantised by 16.
        int q = static_cast<int>(std::lround((ycc[c] - 128.0) / 2.0));
        int diff = q - previous[c];
        previous[c] = q;
        int magnitude = std::abs(diff), category = 0;
        while (magnitude >> category) ++category;
        bits.Put(dc[category].bits, dc[category].length);
        if (category)
          bits.Put(diff < 0 ? uint32_t(diff + (1 << category) - 1) : uint32_t(diff), category);
        bits.Put(0, 1);  // end of block
      }
    }
  }
  // Padding the last byte before the end marker keeps the marker byte-aligned.
  bits.Finish();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> MakePdf(const std::string& title, const std::vector<std::string>& lines) {
  // The title is set at 20 points from position 72,720, and each later line moves 22 units down at
  // 12 points.
  std::string content = "BT /F1 20 Tf 72 720 Td (" + PdfEscape(title) + ") Tj /F1 12 Tf";
  for (const auto& l : lines) content += " 0 -22 Td (" + PdfEscape(l) + ") Tj";
  content += " ET\n";
  // Object numbers come from list positions, i + 1, so the references 2 0 R, 3 0 R, 4 0 R and 5 0
  // R depend on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // The second header line holds high bytes so that readers treat the file as binary.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each object's byte offset is recorded before the object is appended, for use in the
    // cross-reference table.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The size counts the objects plus the free object 0, and every entry line is exactly 20 bytes.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string n = std::to_string(off);
    // Offsets are zero-padded to 10 digits, so 15 becomes 0000000015.
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(pdf);
}

std::vector<uint8_t> MakeZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  // 2024-05-17 12:34:56 in DOS form.
  const uint16_t time = (12 << 11) | (34 << 5) | (56 / 2);
  const uint16_t date = ((2024 - 1980) << 9) | (5 << 5) | 17;
  std::vector<uint8_t> out, central;
  for (const auto& [name, data] : members) {
    // The offset is taken before the local header is written, because the central entry must point
    // at that header.
    uint32_t crc = Crc32(data), offset = static_cast<uint32_t>(out.size());
    auto header = [&](std::vector<uint8_t>& v, bool isCentral) {
      Put32Le(v, isCentral ? 0x02014b50 : 0x04034b50);
      if (isCentral) Put16Le(v, 20);  // made by
      Put16Le(v, 20);                 // needed
      Put16Le(v, 0);                  // flags
      // Method 0 stores the data uncompressed, so both size fields below are data.size().
      Put16Le(v, 0);                  // stored
      Put16Le(v, time);
      Put16Le(v, date);
      Put32Le(v, crc);
      Put32Le(v, static_cast<uint32_t>(data.size()));
      Put32Le(v, static_cast<uint32_t>(data.size()));
      Put16Le(v, static_cast<uint32_t>(name.size()));
      Put16Le(v, 0);  // extra
      if (isCentral) {
        Put16Le(v, 0);  // comment
        Put16Le(v, 0);  // disk
        Put16Le(v, 0);  // internal attributes
        Put32Le(v, 0);  // external attributes
        Put32Le(v, offset);
      }
      Append(v, name);
    };
    header(out, false);
    out.insert(out.end(), data.begin(), data.end());
    header(central, true);
  }
  // The central directory follows all local entries; the end record gives its size and this start
  // offset.
  uint32_t centralAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  Put32Le(out, 0x06054b50);
  // Both disk numbers are 0, and both entry counts equal the member count.
  Put16Le(out, 0);
  Put16Le(out, 0);
  Put16Le(out, static_cast<uint32_t>(members.size()));
  Put16Le(out, static_cast<uint32_t>(members.size()));
  Put32Le(out, static_cast<uint32_t>(central.size()));
  Put32Le(out, centralAt);
  // The archive comment length is 0.
  Put16Le(out, 0);
  return out;
}

std::vector<uint8_t> MakeDocx(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& p : paragraphs)
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + XmlEscape(p) + "</w:t></w:r></w:p>";
  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      body + "</w:body></w:document>";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "</Types>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  // The parts are stored in this order: content types first, then the package relationships
  // pointing at word/document.xml, then the document itself.
  return MakeZip({{"[Content_Types].xml", Bytes(types)},
                  {"_rels/.rels", Bytes(rels)},
                  {"word/document.xml", Bytes(document)}});
}

}  // namespace mkdemo
