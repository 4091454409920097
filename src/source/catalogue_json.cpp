#include "source/catalogue_json.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/catalogue_fields.h"
#include "source/catalogue_size.h"

namespace lumbrel {
namespace {

using nlohmann::ordered_json;

struct FormatName {
  SourceFormat format;
  const char* name;
};
constexpr FormatName kFormatNames[] = {
    {SourceFormat::Jet3, "Jet3"}, {SourceFormat::Jet4, "Jet4"}, {SourceFormat::Ace, "ACE"}};

std::optional<std::string> optionalText(const ordered_json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return value.get<std::string>();
}

const char* formatName(SourceFormat format) {
  for (const FormatName& f : kFormatNames) {
    if (f.format == format) {
      return f.name;
    }
  }
  return "";
}

// Writes JSON as ordered_json::dump(2, ' ', false, replace) lays it out: members and elements on
// lines of their own, indented by two spaces a level; "{}" and "[]" when empty.
class JsonText {
 public:
  explicit JsonText(std::size_t room) { out_.reserve(room); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the next member of the open object: one of the listing's own, plain ASCII.
  void key(std::string_view name) {
    element();
    out_ += '"';
    out_ += name;
    out_.append("\": ", 3);
    pending_key_ = true;
  }
  void value(std::string_view text) {
    element();
    string(text);
  }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const std::optional<std::string>& text) {
    if (text) {
      value(*text);
    } else {
      element();
      out_ += "null";
    }
  }
  void value(bool b) {
    element();
    out_ += b ? "true" : "false";
  }
  void value(std::int64_t n) {
    element();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, static_cast<std::size_t>(end - digits));
  }
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  std::string take() { return std::move(out_); }

 private:
  // Starts a value: after a key it follows on the same line, else on a line of its own.
  void element() {
    if (pending_key_) {
      pending_key_ = false;
      return;
    }
    if (!counts_.empty()) {
      if (counts_.back()++ != 0) {
        out_ += ',';
      }
      lineBreak();
    }
  }
  void open(char bracket) {
    element();
    out_ += bracket;
    counts_.push_back(0);
  }
  void close(char bracket) {
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) {
      lineBreak();
    }
    out_ += bracket;
  }
  // A line break and the indentation of the open containers.
  void lineBreak() {
    static const std::string kIndent = "\n" + std::string(64, ' ');
    const std::size_t n = 1 + 2 * counts_.size();
    if (n <= kIndent.size()) {
      out_.append(kIndent, 0, n);
    } else {
      out_ += '\n';
      out_.append(n - 1, ' ');
    }
  }
  // Printable ASCII without quote or backslash is written as it is; anything else the way the
  // JSON library writes it (escapes, UTF-8 checks and the replacement of invalid bytes), so that
  // both texts stay the same byte for byte.
  void string(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_.append(text.data(), text.size());
      out_ += '"';
    } else {
      out_ += ordered_json(std::string(text))
                  .dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    }
  }

  std::string out_;
  std::vector<std::size_t> counts_;  // elements written so far in each open container
  bool pending_key_ = false;
};

// Room for the whole listing, on the generous side: a text that grows by doubling touches twice
// its size in fresh memory and copies itself a dozen times, while room reserved and never written
// costs nothing. A column takes about 330 bytes, laid out.
std::size_t listingRoom(const Catalogue& cat) {
  const CatalogueSize n = catalogueSize(cat);
  return 1024 + 256 * n.tables + 480 * n.columns + 256 * n.indexes + 96 * n.index_columns +
         512 * n.foreign_keys + 256 * n.views + 96 * n.view_columns +
         2 * (n.table_name_bytes + n.column_name_bytes + n.index_bytes + n.foreign_key_bytes +
              n.view_bytes + n.other_bytes);
}

// A member's value in the listing: texts, whole numbers and flags as they are, lists as arrays,
// the catalogue's structs as objects of their listed members.
template <typename T>
void write(JsonText& j, const std::vector<T>& things);
template <typename T>
void read(const ordered_json& j, std::vector<T>& things);

void write(JsonText& j, const std::string& text) {
  j.value(text);
}
void write(JsonText& j, const std::optional<std::string>& text) {
  j.value(text);
}
void write(JsonText& j, bool flag) {
  j.value(flag);
}
void write(JsonText& j, QueryKind kind) {
  j.value(std::string_view(queryKindName(kind)));
}
template <std::integral T>
void write(JsonText& j, T number) {
  j.value(static_cast<std::int64_t>(number));
}
template <HasFields T>
void write(JsonText& j, const T& thing) {
  j.beginObject();
  eachField(thing, [&j](const char* name, const auto& member) {
    j.key(name);
    write(j, member);
  });
  j.endObject();
}
template <typename T>
void write(JsonText& j, const std::vector<T>& things) {
  j.beginArray();
  for (const T& thing : things) {
    write(j, thing);
  }
  j.endArray();
}

// The same read back from the parsed listing.
void read(const ordered_json& j, std::string& text) {
  text = j.get<std::string>();
}
void read(const ordered_json& j, std::optional<std::string>& text) {
  text = optionalText(j);
}
void read(const ordered_json& j, bool& flag) {
  flag = j.get<bool>();
}
void read(const ordered_json& j, QueryKind& kind) {
  const auto named = queryKindNamed(j.get<std::string>());
  if (!named) {
    throw nlohmann::json::other_error::create(501, "unknown query kind", &j);
  }
  kind = *named;
}
template <std::integral T>
void read(const ordered_json& j, T& number) {
  number = j.get<T>();
}
template <HasFields T>
void read(const ordered_json& j, T& thing) {
  eachField(thing, [&j](const char* name, auto& member) { read(j.at(name), member); });
}
template <typename T>
void read(const ordered_json& j, std::vector<T>& things) {
  for (const ordered_json& element : j) {
    read(element, things.emplace_back());
  }
}

}  // namespace

std::string catalogueJsonText(const Catalogue& cat) {
  JsonText j(listingRoom(cat));
  j.beginObject();
  j.member("file", cat.file);
  j.member("format", std::string_view(formatName(cat.format)));
  j.key("tables");
  write(j, cat.tables);
  j.key("foreign_keys");
  write(j, cat.foreign_keys);
  j.key("views");
  write(j, cat.views);
  j.key("queries");
  write(j, cat.queries);
  j.endObject();
  return j.take();
}

ordered_json catalogueToJson(const Catalogue& cat) {
  // One description of the listing: the tree is read back from the text.
  return ordered_json::parse(catalogueJsonText(cat));
}

Catalogue catalogueFromJson(const ordered_json& doc) {
  Catalogue cat;
  cat.file = doc.at("file").get<std::string>();
  const std::string format = doc.at("format").get<std::string>();
  for (const FormatName& f : kFormatNames) {
    if (format == f.name) {
      cat.format = f.format;
    }
  }
  read(doc.at("tables"), cat.tables);
  read(doc.at("foreign_keys"), cat.foreign_keys);
  read(doc.at("views"), cat.views);
  // A listing written before the queries were listed has none.
  if (doc.contains("queries")) {
    read(doc.at("queries"), cat.queries);
  }
  return cat;
}

}  // namespace lumbrel
