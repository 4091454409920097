/*
 * Parses a property stream: a four-byte signature, then chunks that each start with a 4-byte
 * length (counting the chunk's own 6-byte header) and a 2-byte kind. parsePropertyBlocks walks the
 * chunks in order and keeps the latest name list that readNames gives. It hands each value-block
 * chunk to readBlock, which files each value under the name at its index. A length that runs past
 * what holds it, or a value block before any name list, makes the whole result nullopt.
 */
#include "source/property_blocks.h"

#include <cstdint>

namespace lumbrel {
namespace {

// Chunk kinds of a property stream: the list of property names, then blocks of values that
// refer to the names by position.
constexpr std::uint16_t kNameList = 0x80;
// Kinds 0x00 through 0x02 are all read as value blocks, 0x01 included.
constexpr std::uint16_t kFirstValueBlock = 0x00;
constexpr std::uint16_t kLastValueBlock = 0x02;
constexpr std::size_t kChunkHeader = 6;  // length (4 bytes), kind (2 bytes)
constexpr std::size_t kBlockHeader = 6;  // length (4 bytes), name length (2 bytes)
// Offsets within a value header: length at 0 (2 bytes), flags at 2, type at 3, name index at 4 (2
// bytes), value length at 6 (2 bytes).
constexpr std::size_t kValueHeader = 8;  // length, flags, type, name index, value length

// Little-endian; the caller must make sure two bytes remain at `at`.
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// Two little-endian halves; for example, bytes 10 00 00 00 give 16.
std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

// Each name is a 2-byte length followed by that many bytes. A single trailing byte, or a length
// past the chunk's end, gives nullopt; an empty chunk gives an empty list.
std::optional<std::vector<std::string>> readNames(std::string_view chunk,
                                                  const StoredTextDecoder& text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    if (chunk.size() - pos < 2) {
      return std::nullopt;
    }
    const std::size_t len = u16(chunk, pos);
    pos += 2;
    if (len > chunk.size() - pos) {
      return std::nullopt;
    }
    names.push_back(text(chunk.substr(pos, len)));
    pos += len;
  }
  return names;
}

std::optional<PropertyBlock> readBlock(std::string_view chunk,
                                       const std::vector<std::string>& names,
                                       const StoredTextDecoder& text) {
  if (chunk.size() < kBlockHeader) {
    return std::nullopt;
  }
  // The block's own 4-byte length at offset 0 is not checked; only the chunk's size bounds the
  // block.
  const std::size_t name_len = u16(chunk, 4);
  if (name_len > chunk.size() - kBlockHeader) {
    return std::nullopt;
  }
  PropertyBlock block;
  if (name_len > 0) {
    block.name = text(chunk.substr(kBlockHeader, name_len));
  }
  std::size_t pos = kBlockHeader + name_len;
  while (pos < chunk.size()) {
    if (chunk.size() - pos < kValueHeader) {
      return std::nullopt;
    }
    const std::size_t len = u16(chunk, pos);
    const std::size_t index = u16(chunk, pos + 4);
    // value_len may be shorter than len minus the header; the bytes between are skipped.
    const std::size_t value_len = u16(chunk, pos + 6);
    // A length that does not cover its own header would never move on.
    if (len < kValueHeader || len > chunk.size() - pos || value_len > len - kValueHeader ||
        index >= names.size()) {
      return std::nullopt;
    }
    PropertyValue value;
    value.type = static_cast<unsigned char>(chunk[pos + 3]);
    value.bytes = std::string(chunk.substr(pos + kValueHeader, value_len));
    // A second value with the same name index replaces the first.
    block.values[names[index]] = std::move(value);
    pos += len;
  }
  return block;
}

}  // namespace

std::optional<std::vector<PropertyBlock>> parsePropertyBlocks(std::string_view data,
                                                              const StoredTextDecoder& text) {
  if (data.size() < 4 || (data.substr(0, 4) != std::string_view("KKD\0", 4) &&
                          data.substr(0, 4) != std::string_view("MR2\0", 4))) {
    return std::nullopt;
  }
  std::vector<PropertyBlock> blocks;
  std::optional<std::vector<std::string>> names;
  std::size_t pos = 4;
  while (pos < data.size()) {
    if (data.size() - pos < kChunkHeader) {
      return std::nullopt;
    }
    const std::uint32_t len = u32(data, pos);
    const std::uint16_t kind = u16(data, pos + 4);
    // For example, len 6 is a bare header and yields an empty chunk.
    if (len < kChunkHeader || len > data.size() - pos) {
      return std::nullopt;
    }
    const std::string_view chunk = data.substr(pos + kChunkHeader, len - kChunkHeader);
    if (kind == kNameList) {
      // A later name list replaces the earlier one for the blocks that follow it.
      names = readNames(chunk, text);
      if (!names) {
        return std::nullopt;
      }
    } else if (kind >= kFirstValueBlock && kind <= kLastValueBlock) {
      if (!names) {
        return std::nullopt;  // values before the names they refer to
      }
      std::optional<PropertyBlock> block = readBlock(chunk, *names, text);
      if (!block) {
        return std::nullopt;
      }
      blocks.push_back(std::move(*block));
    }
    // Chunks of other kinds carry nothing the reader uses; their length was checked.
    pos += len;
  }
  // A stream that holds only the signature yields an empty vector.
  return blocks;
}

}  // namespace lumbrel
