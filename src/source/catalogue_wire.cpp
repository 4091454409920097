#include "source/catalogue_wire.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "source/catalogue_fields.h"

namespace lumbrel {
namespace {

// The packed form only goes from a reading process to its parent, which is the same binary:
// numbers are in this machine's byte order and the layout may change from one build to the next.
//
// A size (of a text, or of how many things follow) is one byte below kLongSize, as nearly all
// are, else kLongSize and eight bytes. The fixed-size fields of a thing go together as one
// block, so that unpacking checks the bytes left once per block rather than once per field.

constexpr std::uint8_t kLongSize = 0xFF;

constexpr std::size_t sizeBytes(std::size_t n) {
  return n < kLongSize ? 1 : 1 + sizeof(std::uint64_t);
}

template <typename T>
void store(char*& at, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

template <typename T>
T load(const char*& at) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// Every member of a struct is packed in the order its list (catalogue_fields.h) gives, those of
// fixed size first: a flag as a byte, a whole number in its own width; then a text as its size
// and bytes, an optional text as a byte saying whether it follows, a list as its count and its
// elements.

// Packing runs twice: once to count the bytes, once to write them into a block of that size, so
// that the catalogue of a large file is not copied again each time its packed form grows.
class Counter {
 public:
  static constexpr bool kWrites = false;

  void size(std::size_t n) { bytes_ += sizeBytes(n); }
  void byte(std::uint8_t) { ++bytes_; }
  void text(const std::string& s) { bytes_ += sizeBytes(s.size()) + s.size(); }
  void skip(std::size_t n) { bytes_ += n; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// Writes into room of exactly the size that Counter gave.
class Writer {
 public:
  static constexpr bool kWrites = true;

  Writer(char* room, std::size_t bytes) : at_(room), end_(room + bytes) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for the next n bytes, which the caller fills.
  char* block(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - at_)) {
      throw PackedCatalogueError("counted short");  // the two passes disagree
    }
    char* const room = at_;
    at_ += n;
    return room;
  }
  void byte(std::uint8_t b) { *block(1) = static_cast<char>(b); }
  void size(std::size_t n) {
    if (n < kLongSize) {
      byte(static_cast<std::uint8_t>(n));
    } else {
      char* at = block(1 + sizeof(std::uint64_t));
      store<std::uint8_t>(at, kLongSize);
      store<std::uint64_t>(at, n);
    }
  }
  // Takes a string, not a view: its data is never null, so memcpy may be given an empty one.
  void text(const std::string& s) {
    if (s.size() < kLongSize) {
      char* const at = block(1 + s.size());  // size and bytes checked at once
      *at = static_cast<char>(s.size());
      // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes, not a C string
      std::memcpy(at + 1, s.data(), s.size());
    } else {
      size(s.size());
      std::memcpy(block(s.size()), s.data(), s.size());
    }
  }
  void finish() const {
    if (at_ != end_) {
      throw PackedCatalogueError("counted long");
    }
  }

 private:
  char* at_;
  char* end_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : at_(in.data()), end_(in.data() + in.size()) {}

  // The next n bytes, checked at once for a whole block. Blocks taken one after the other lie
  // one after the other.
  const char* block(std::size_t n) {
    if (n > left()) {
      throw PackedCatalogueError("cut short");
    }
    const char* const start = at_;
    at_ += n;
    return start;
  }
  std::size_t size() {
    const char* at = block(1);
    const auto first = load<std::uint8_t>(at);
    if (first < kLongSize) {
      return first;
    }
    at = block(sizeof(std::uint64_t));
    const auto n = load<std::uint64_t>(at);
    // Whatever the size is of, at least as many bytes follow.
    if (n < kLongSize || n > left()) {
      throw PackedCatalogueError("a size not as packed");
    }
    return static_cast<std::size_t>(n);
  }
  // How many things follow, each at least kLeast bytes long: a count that the bytes left cannot
  // hold is refused before anything is made for it.
  template <std::size_t kLeast>
  std::size_t count() {
    static_assert(kLeast > 0);
    const std::size_t n = size();
    if (n > left() / kLeast) {
      throw PackedCatalogueError("count beyond its end");
    }
    return n;
  }
  std::string_view view() {
    const std::size_t n = size();
    return {block(n), n};
  }
  // Returned as it is made, so that a member initialised with it is built once, in place.
  std::string text() { return std::string(view()); }
  std::optional<std::string> optionalText(bool present) {
    if (!present) {
      return std::nullopt;
    }
    return std::optional<std::string>(std::in_place, view());
  }
  // A byte of flags of which only those in `known` may be set, so that every bool made from
  // them is one the packing side wrote.
  static std::uint8_t flags(const char*& at, std::uint8_t known) {
    const auto f = load<std::uint8_t>(at);
    if ((f & ~known) != 0) {
      throw PackedCatalogueError("unknown flags");
    }
    return f;
  }
  std::uint8_t flags(std::uint8_t known) {
    const char* at = block(1);
    return flags(at, known);
  }
  bool atEnd() const { return at_ == end_; }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  const char* at_;
  const char* end_;
};

template <typename Sink>
void packValue(Sink& w, const std::string& text) {
  w.text(text);
}
template <typename Sink>
void packValue(Sink& w, const std::optional<std::string>& text) {
  w.byte(text ? 1 : 0);
  if (text) {
    w.text(*text);
  }
}
template <typename Sink, std::integral T>
void packValue(Sink& w, T number) {
  if constexpr (Sink::kWrites) {
    char* at = w.block(sizeof number);
    store(at, number);
  } else {
    w.skip(sizeof number);
  }
}
template <typename Sink, typename T>
void packValue(Sink& w, const std::vector<T>& things);
// The members of fixed size (flags, kinds, whole numbers) of a thing go first, as one block
// checked once; the texts and lists follow, each in the order of the struct's list.
template <typename M>
constexpr bool kFixedSize = std::integral<M> || std::is_same_v<M, QueryKind>;

template <typename M>
constexpr std::size_t fixedBytes() {
  if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, QueryKind>) {
    return 1;
  } else {
    return sizeof(M);
  }
}

template <HasFields T>
std::size_t fixedBlockBytes(T& thing) {
  std::size_t bytes = 0;
  eachField(thing, [&bytes](const char*, const auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (kFixedSize<M>) {
      bytes += fixedBytes<M>();
    }
  });
  return bytes;
}

template <typename Sink, HasFields T>
void packValue(Sink& w, const T& thing) {
  const std::size_t fixed = fixedBlockBytes(thing);
  if constexpr (Sink::kWrites) {
    char* at = w.block(fixed);
    eachField(thing, [&at](const char*, const auto& member) {
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (std::is_same_v<M, bool>) {
        store<std::uint8_t>(at, member ? 1 : 0);
      } else if constexpr (std::is_same_v<M, QueryKind>) {
        store<std::uint8_t>(at, static_cast<std::uint8_t>(member));
      } else if constexpr (kFixedSize<M>) {
        store<M>(at, member);
      }
    });
  } else {
    w.skip(fixed);
  }
  eachField(thing, [&w](const char*, const auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (!kFixedSize<M>) {
      packValue(w, member);
    }
  });
}
template <typename Sink, typename T>
void packValue(Sink& w, const std::vector<T>& things) {
  w.size(things.size());
  for (const T& thing : things) {
    packValue(w, thing);
  }
}

template <typename Sink>
void pack(const CataloguePart& part, Sink& w) {
  packValue(w, part);
}

template <typename Sink, typename T>
void pack(const std::vector<T>& things, Sink& w) {
  packValue(w, things);
}

template <typename Sink>
void pack(const Table& table, Sink& w) {
  packValue(w, table);
}

// How many things a list has, ahead of them.
struct ListSize {
  std::size_t n;
};
template <typename Sink>
void pack(const ListSize& size, Sink& w) {
  w.size(size.n);
}

template <typename Sink>
void pack(const Catalogue& cat, Sink& w) {
  packValue(w, cat.file);
  w.byte(static_cast<std::uint8_t>(cat.format));
  packValue(w, cat.tables);
  packValue(w, cat.foreign_keys);
  packValue(w, cat.views);
  packValue(w, cat.queries);
  packValue(w, cat.warnings);
}

// Appends the packed form of `packed` to `out`, given its room at once.
template <typename Packed>
void packOnto(std::string& out, const Packed& packed) {
  Counter counter;
  pack(packed, counter);
  const std::size_t start = out.size();
  out.resize(start + counter.bytes());
  Writer writer(out.data() + start, counter.bytes());
  pack(packed, writer);
  writer.finish();
}

template <typename Packed>
std::string packWhole(const Packed& packed, std::string_view lead) {
  Counter counter;
  pack(packed, counter);
  std::string out(lead.size() + counter.bytes(), '\0');
  lead.copy(out.data(), lead.size());
  Writer writer(out.data() + lead.size(), counter.bytes());
  pack(packed, writer);
  writer.finish();
  return out;
}

// Unpacking reads the members back in the same order. A flag or a "follows" byte may only be 0
// or 1, so that what unpacks is always what packing writes.
void unpackValue(Reader& r, std::string& text) {
  text = r.view();
}
void unpackValue(Reader& r, std::optional<std::string>& text) {
  text = r.optionalText(r.flags(1) != 0);
}
template <std::integral T>
void unpackValue(Reader& r, T& number) {
  const char* at = r.block(sizeof number);
  number = load<T>(at);
}
template <typename T>
void unpackValue(Reader& r, std::vector<T>& things);
template <HasFields T>
void unpackValue(Reader& r, T& thing) {
  const char* at = r.block(fixedBlockBytes(thing));
  eachField(thing, [&at](const char*, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (std::is_same_v<M, bool>) {
      member = Reader::flags(at, 1) != 0;
    } else if constexpr (std::is_same_v<M, QueryKind>) {
      const auto k = load<std::uint8_t>(at);
      if (k > static_cast<std::uint8_t>(QueryKind::Union)) {
        throw PackedCatalogueError("unknown query kind");
      }
      member = static_cast<QueryKind>(k);
    } else if constexpr (kFixedSize<M>) {
      member = load<M>(at);
    }
  });
  eachField(thing, [&r](const char*, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (!kFixedSize<M>) {
      unpackValue(r, member);
    }
  });
}
// Every element takes at least one byte: a count larger than the bytes left is refused before
// anything is made for it.
template <typename T>
void unpackValue(Reader& r, std::vector<T>& things) {
  const std::size_t n = r.count<1>();
  things.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    unpackValue(r, things.emplace_back());
  }
}

void expectEnd(const Reader& r) {
  if (!r.atEnd()) {
    throw PackedCatalogueError("bytes after its end");
  }
}

}  // namespace

std::string packCatalogue(const Catalogue& cat, std::string_view lead) {
  return packWhole(cat, lead);
}

std::string packCataloguePart(const CataloguePart& part, std::string_view lead) {
  return packWhole(part, lead);
}

PartPacker::PartPacker(std::string_view lead, std::size_t tables, std::size_t room)
    : announced_(tables) {
  out_.reserve(lead.size() + room);
  out_.append(lead);
  packOnto(out_, ListSize{tables});
}

void PartPacker::add(const Table& table) {
  if (added_ == announced_) {
    throw PackedCatalogueError("more tables than announced");
  }
  packOnto(out_, table);
  ++added_;
}

std::string PartPacker::finish(const CataloguePart& rest) {
  if (added_ != announced_ || !rest.tables.empty()) {
    throw PackedCatalogueError("fewer tables than announced");
  }
  // The members of a part that follow its tables, in the order of its list.
  packOnto(out_, rest.unread_indexes);
  packOnto(out_, rest.relationships);
  packOnto(out_, rest.queries);
  return std::move(out_);
}

CataloguePart unpackCataloguePart(std::string_view bytes) {
  Reader r(bytes);
  CataloguePart part;
  unpackValue(r, part);
  expectEnd(r);
  return part;
}

Catalogue unpackCatalogue(std::string_view bytes) {
  Reader r(bytes);
  Catalogue cat;
  unpackValue(r, cat.file);
  const std::uint8_t format = r.flags(3);
  if (format > static_cast<std::uint8_t>(SourceFormat::Ace)) {
    throw PackedCatalogueError("unknown format");
  }
  cat.format = static_cast<SourceFormat>(format);
  unpackValue(r, cat.tables);
  unpackValue(r, cat.foreign_keys);
  unpackValue(r, cat.views);
  unpackValue(r, cat.queries);
  unpackValue(r, cat.warnings);
  expectEnd(r);
  return cat;
}

}  // namespace lumbrel
