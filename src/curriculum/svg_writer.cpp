/*
 * Builds SVG markup in a single string that grows as calls arrive. The constructor opens the root
 * element and finish() closes it, so everything drawn must be written between the two. Nothing
 * tracks nesting: each open() needs the caller's own matching close(), and attribute values go in
 * as given.
 */
#include "curriculum/svg_writer.h"

#include <cmath>

#include "base/js_text.h"

namespace wirelet::curriculum::svg {

std::string number(double value) {
  return base::jsNumberText(value);
}

int textWidth(std::string_view text, double size) {
  double width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the lead byte's payload bits; the loop then adds six bits per following byte. Ω is CE
    // A9: 0x0E shifted by six, with 0x29, gives 0x3A9.
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // Latin, Greek (Ω, µ), punctuation, arrows and maths are narrow; Chinese and emoji are wide.
    const bool narrow = cp < 0x1100 || (cp >= 0x2000 && cp < 0x2700);
    width += size * (narrow ? 0.6 : 1.0);
    i += length;
  }
  // Three Latin letters at size 9 measure 16.2, which becomes 17 and then 18.
  const int whole = static_cast<int>(std::ceil(width));
  return whole + whole % 2;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an inserted entity is not escaped again.
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

Writer::Writer(double width, double height) {
  out_.reserve(4096);
  open("svg", {attr("viewBox", "0 0 " + number(width) + " " + number(height)),
               attr("font-family", "monospace"), attr("width", "100%"),
               attr("style", "max-width:" + number(2 * width) + "px;min-width:" + number(width) + "px")});
}

// Leaves the tag without its closing bracket, which open() and empty() each finish differently.
void Writer::start(std::string_view tag, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += tag;
  for (const Attr& a : attrs) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    out_ += a.value;
    out_ += '"';
  }
}

void Writer::open(std::string_view tag, std::initializer_list<Attr> attrs) {
  start(tag, attrs);
  out_ += '>';
}

void Writer::close(std::string_view tag) {
  out_ += "</";
  out_ += tag;
  out_ += '>';
}

void Writer::empty(std::string_view tag, std::initializer_list<Attr> attrs) {
  start(tag, attrs);
  out_ += "/>";
}

void Writer::element(std::string_view tag, std::initializer_list<Attr> attrs,
                     std::string_view content) {
  open(tag, attrs);
  out_ += content;
  close(tag);
}

// The buffer is moved out, so this must be the writer's last call.
std::string Writer::finish() {
  close("svg");
  return std::move(out_);
}

}  // namespace wirelet::curriculum::svg
