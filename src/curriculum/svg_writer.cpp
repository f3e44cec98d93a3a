#include "curriculum/svg_writer.h"

#include "base/js_text.h"

namespace wirelet::curriculum::svg {

std::string number(double value) {
  return base::jsNumberText(value);
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
               attr("style", "max-width:" + number(width) + "px")});
}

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

std::string Writer::finish() {
  close("svg");
  return std::move(out_);
}

}  // namespace wirelet::curriculum::svg
