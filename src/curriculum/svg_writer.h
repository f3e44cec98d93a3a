#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace wirelet::curriculum::svg {

// One attribute, its value already in text form.
struct Attr {
  std::string_view name;
  std::string value;
};

std::string number(double value);  // shortest round-trip decimal, integers without a point

inline Attr attr(std::string_view name, std::string_view value) {
  return {name, std::string(value)};
}
inline Attr attr(std::string_view name, const char* value) {
  return {name, std::string(value)};
}
template <typename T>
requires std::integral<T> || std::floating_point<T> Attr attr(std::string_view name, T value) {
  return {name, number(static_cast<double>(value))};
}

// How wide `text` is drawn in a monospace font of `size`: Latin letters take 0.6 of the size,
// wide characters (Chinese, emoji) the whole size. Rounded up to an even number.
int textWidth(std::string_view text, double size);

// "&" first, then "<" and ">"; nothing else.
std::string escape(std::string_view text);

// Appends SVG elements to a text, with nothing between them.
class Writer {
 public:
  // Root element: viewBox 0 0 width height, monospace; it fills its container's width, from
  // its own size up to twice that.
  Writer(double width, double height);

  void open(std::string_view tag, std::initializer_list<Attr> attrs = {});
  void close(std::string_view tag);
  void empty(std::string_view tag, std::initializer_list<Attr> attrs);
  // An element holding `content` exactly as given (callers escape what needs it).
  void element(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view content);
  // Closes the root and hands over the text.
  std::string finish();

 private:
  void start(std::string_view tag, std::initializer_list<Attr> attrs);
  std::string out_;
};

}  // namespace wirelet::curriculum::svg
