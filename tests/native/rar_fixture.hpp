#pragma once
// Stored (uncompressed) RAR archives written by the tests, in the RAR 1.5-4.x layout and the
// RAR 5 layout, from the formats' published technical notes: every header carries its CRC and
// every entry its data CRC, so the decoder reads them as an archiver's output.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxl::test {

struct RarItem {
  std::string name;
  std::string data;
  std::optional<std::uint64_t> declared_size;  // the header's unpacked size, else data's
  std::uint32_t attributes = 0x20;             // Windows archive attribute
  bool unix_host = false;
  bool directory = false;
  bool encrypted = false;
  bool split_after = false;
  bool link_record = false;  // RAR 5 only: a file-system redirection record
  bool wide_name = false;    // RAR 4 only: the packed Unicode name form
};

inline std::uint32_t rar_crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline void put_vint(std::string& s, std::uint64_t v) {
  do {
    std::uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    s.push_back(static_cast<char>(byte));
  } while (v);
}

// Code points of a UTF-8 text in the Basic Multilingual Plane, as UTF-16 units.
inline std::u16string bmp_units(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F)));
      i += 2;
    } else {
      out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F)));
      i += 3;
    }
  }
  return out;
}

inline std::string make_rar4(const std::vector<RarItem>& items) {
  std::string out("Rar!\x1A\x07\x00", 7);
  auto block = [&](std::string body) {  // body: from the type byte on
    std::string head;
    put16(head, rar_crc(body) & 0xFFFF);
    out += head + body;
  };
  std::string main;
  main.push_back(0x73);
  put16(main, 0);
  put16(main, 13);
  put16(main, 0);
  put32(main, 0);
  block(main);
  for (const auto& item : items) {
    std::string name = item.name;
    std::uint16_t flags = 0x8000;
    if (item.wide_name) {
      // ASCII stand-ins, a NUL, the high byte 0, then every character as two bytes (flag 2).
      auto units = bmp_units(item.name);
      std::string packed(units.size(), '_');
      packed.push_back('\0');
      packed.push_back('\0');
      for (std::size_t i = 0; i < units.size(); ++i) {
        if (i % 4 == 0) packed.push_back(static_cast<char>(0xAA));
        put16(packed, units[i]);
      }
      name = packed;
      flags |= 0x0200;
    }
    if (item.directory) flags |= 0x00E0;
    if (item.encrypted) flags |= 0x0004;
    if (item.split_after) flags |= 0x0002;
    std::string body;
    body.push_back(0x74);
    put16(body, flags);
    put16(body, static_cast<std::uint32_t>(32 + name.size()));
    put32(body, static_cast<std::uint32_t>(item.data.size()));
    put32(body, static_cast<std::uint32_t>(item.declared_size.value_or(item.data.size())));
    body.push_back(item.unix_host ? 3 : 2);
    put32(body, rar_crc(item.data));
    put32(body, 0x5A210000);  // 2025-01-01
    body.push_back(29);
    body.push_back(0x30);  // stored
    put16(body, static_cast<std::uint32_t>(name.size()));
    put32(body, item.attributes);
    body += name;
    block(body);
    out += item.data;
  }
  std::string end;
  end.push_back(0x7B);
  put16(end, 0x4000);
  put16(end, 7);
  block(end);
  return out;
}

inline std::string make_rar5(const std::vector<RarItem>& items) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  auto block = [&](const std::string& header) {  // header: from the type on
    std::string sized;
    put_vint(sized, header.size());
    sized += header;
    std::string crc;
    put32(crc, rar_crc(sized));
    out += crc + sized;
  };
  block(std::string("\x01\x00\x00", 3));
  for (const auto& item : items) {
    std::string extra;
    if (item.encrypted) {
      std::string record;
      put_vint(record, 1);
      put_vint(record, 0);
      put_vint(record, 0);
      record.push_back(15);
      record += std::string(32, '\x11');
      put_vint(extra, record.size());
      extra += record;
    }
    if (item.link_record) {
      std::string record;
      put_vint(record, 5);
      put_vint(record, 1);  // Unix symbolic link
      put_vint(record, 0);
      put_vint(record, 8);
      record += "/etc/pwd";
      put_vint(extra, record.size());
      extra += record;
    }
    std::string header;
    std::uint64_t header_flags = 0x02 | (extra.empty() ? 0 : 0x01) | (item.split_after ? 0x10 : 0);
    put_vint(header, 2);
    put_vint(header, header_flags);
    if (!extra.empty()) put_vint(header, extra.size());
    put_vint(header, item.data.size());
    put_vint(header, 0x04 | (item.directory ? 0x01 : 0));
    put_vint(header, item.declared_size.value_or(item.data.size()));
    put_vint(header, item.attributes);
    put32(header, rar_crc(item.data));
    put_vint(header, 0);  // version 0, stored
    put_vint(header, item.unix_host ? 1 : 0);
    put_vint(header, item.name.size());
    header += item.name + extra;
    block(header);
    out += item.data;
  }
  block(std::string("\x05\x00\x00", 3));
  return out;
}

// RAR 1.5-4.x archives packed with the RAR 2.0 method (version 20, method "normal"), which
// libarchive does not decode, written from the method's published description: each file is
// one block whose Huffman tables give the 256 byte values 8-bit codes and every other symbol
// none, so the packed data is the table header followed by the bytes themselves. In a solid
// archive (main header flag 0x08, file flag 0x10 from the second file on) the later files go
// on with the tables of the first and carry no table header.
inline std::string rar20_literal_stream(const std::string& data, bool with_tables) {
  std::string out;
  std::uint32_t acc = 0;
  int used = 0;
  auto bits = [&](std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++used == 8) {
        out.push_back(static_cast<char>(acc));
        acc = 0;
        used = 0;
      }
    }
  };
  if (with_tables) {
    bits(0, 1);  // not an audio block
    bits(0, 1);  // fresh tables
    // The 19 code lengths of the table code: 8 (a length of 8) in 1 bit, 18 (a run of zero
    // lengths) in 2 bits; 16 gets the other 2-bit code and stays unused.
    for (int symbol = 0; symbol < 19; ++symbol) bits(symbol == 8 ? 1 : (symbol == 16 || symbol == 18) ? 2 : 0, 4);
    for (int literal = 0; literal < 256; ++literal) bits(0b0, 1);  // length 8 for each byte value
    bits(0b11, 2);  // then zero lengths for the 118 other symbols: 11 + 107
    bits(118 - 11, 7);
  }
  for (unsigned char byte : data) bits(byte, 8);  // the canonical 8-bit code of a byte is itself
  if (used > 0) bits(0, 8 - used);
  return out;
}

inline std::string make_rar4_packed20(const std::vector<RarItem>& items, bool solid) {
  std::string out("Rar!\x1A\x07\x00", 7);
  auto block = [&](std::string body) {
    std::string head;
    put16(head, rar_crc(body) & 0xFFFF);
    out += head + body;
  };
  std::string main;
  main.push_back(0x73);
  put16(main, solid ? 0x0008 : 0);
  put16(main, 13);
  put16(main, 0);
  put32(main, 0);
  block(main);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const bool continues = solid && i > 0;
    std::string packed = rar20_literal_stream(item.data, !continues);
    std::string body;
    body.push_back(0x74);
    put16(body, 0x8000 | (continues ? 0x10 : 0));
    put16(body, static_cast<std::uint32_t>(32 + item.name.size()));
    put32(body, static_cast<std::uint32_t>(packed.size()));
    put32(body, static_cast<std::uint32_t>(item.data.size()));
    body.push_back(2);
    put32(body, rar_crc(item.data));
    put32(body, 0x5A210000);
    body.push_back(20);
    body.push_back(0x33);
    put16(body, static_cast<std::uint32_t>(item.name.size()));
    put32(body, item.attributes);
    body += item.name;
    block(body);
    out += packed;
  }
  std::string end;
  end.push_back(0x7B);
  put16(end, 0x4000);
  put16(end, 7);
  block(end);
  return out;
}

}  // namespace vxl::test
