#pragma once
// The value of one cell of a SQL-family result.
//
// Kept to 24 bytes so that result grids can hold every row in memory: numbers, dates,
// instants and UUIDs live inline, and so do texts and byte strings of up to 22 bytes.
// Longer payloads share one immutable, reference-counted block, so copying is cheap; a
// store of many cells may instead keep them in a PayloadArena (below), whose blocks hold
// many payloads each and are shared the same way.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

class PayloadArena;

// A date without time; any component may be absent.
struct DateComponents {
  std::optional<int> year;
  std::optional<int> month;
  std::optional<int> day;
  bool operator==(const DateComponents&) const = default;
};

// A point on the time line, in microseconds from 1970-01-01T00:00:00Z.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

class OrvelValue {
 public:
  // In declaration order; the number is what hashing feeds first.
  enum class Kind : std::uint8_t {
    null = 0, bool_, int_, double_, decimal, text, bytes, date, timestamp, json, uuid, unknown
  };

  OrvelValue() noexcept { std::memset(data_, 0, sizeof data_); }
  // Copying, moving and destroying run for every cell a result reads, so they stay
  // inline; only a shared block's reference count leaves the header.
  OrvelValue(const OrvelValue& other) noexcept : kind_(other.kind_), aux_(other.aux_) {
    std::memcpy(data_, other.data_, sizeof data_);
    if (isHeap()) retain();
  }
  OrvelValue(OrvelValue&& other) noexcept : kind_(other.kind_), aux_(other.aux_) {
    std::memcpy(data_, other.data_, sizeof data_);
    other.kind_ = 0;
    other.aux_ = 0;
  }
  OrvelValue& operator=(const OrvelValue& other) noexcept;
  OrvelValue& operator=(OrvelValue&& other) noexcept;
  ~OrvelValue() {
    if (isHeap()) release();
  }

  static OrvelValue null() { return {}; }
  // A null that stands for a value the row does not have at all (an item of a store
  // without a fixed set of columns that lacks the attribute). It is null in every respect,
  // equality and hashing included; only what a grid shows tells the two apart.
  static OrvelValue absent() {
    OrvelValue v;
    v.aux_ = kAbsent;
    return v;
  }
  // In line, as the drivers make one for nearly every cell they read.
  static OrvelValue fromBool(bool value) {
    OrvelValue v;
    v.kind_ = static_cast<std::uint8_t>(Kind::bool_);
    v.data_[0] = value ? 1 : 0;
    return v;
  }
  static OrvelValue fromInt(std::int64_t value) {
    OrvelValue v;
    v.kind_ = static_cast<std::uint8_t>(Kind::int_);
    v.store(value);
    return v;
  }
  static OrvelValue fromDouble(double value) {
    OrvelValue v;
    v.kind_ = static_cast<std::uint8_t>(Kind::double_);
    v.store(value);
    return v;
  }
  // A single-precision value as the double its shortest decimal text names (0.1f becomes
  // 0.1, not 0.100000001490116): shown as the engine shows it, and a literal of it reads
  // back as the same float.
  static OrvelValue fromFloat(float value);
  static OrvelValue decimal(std::string_view exactText) { return withPayload(Kind::decimal, exactText); }
  static OrvelValue text(std::string_view value) { return withPayload(Kind::text, value); }
  // A text whose stored bytes are not well-formed UTF-8 (SQLite keeps whatever bytes it is
  // given as TEXT): `shown` is what textValue() and every display give (each ill-formed
  // sequence as U+FFFD), and the bytes stay with the value for what writes it back.
  static OrvelValue textWithBytes(std::string_view shown, std::string_view storedBytes) {
    return withSharedPayload(Kind::text, shown, {}, storedBytes);
  }
  static OrvelValue bytes(std::string_view value) { return withPayload(Kind::bytes, value); }
  static OrvelValue date(DateComponents components);
  // How the engine prints it, which the cell shows alike: `zoneShown` false for an instant
  // it prints in the session's zone without naming the zone (MariaDB's TIMESTAMP);
  // `fractionDigits` (0 to 6) where the column fixes the digits of the fraction (MariaDB's
  // DATETIME(3)), below 0 where it does not. Neither is part of the value: equality and
  // hashing ignore them.
  static OrvelValue timestamp(Instant instant, bool hasTimezone, bool zoneShown = true, int fractionDigits = -1);
  static OrvelValue json(std::string_view documentText) { return withPayload(Kind::json, documentText); }
  static OrvelValue uuid(const Uuid& value);
  static OrvelValue unknown(std::string_view raw, std::string_view typeName);
  // An unknown value whose engine also gave (or whose driver could make) the engine's own
  // text of it: still shown by its type and size, but exported as that text, which the
  // engine reads back as the same value.
  static OrvelValue unknown(std::string_view raw, std::string_view typeName, std::string_view engineText);

  Kind kind() const { return static_cast<Kind>(kind_); }
  bool isNull() const { return kind() == Kind::null; }
  bool isAbsent() const { return isNull() && aux_ == kAbsent; }

  // Payload readers; each is valid only for its own kinds.
  bool boolValue() const { return data_[0] != 0; }
  std::int64_t intValue() const { return load<std::int64_t>(); }
  double doubleValue() const { return load<double>(); }
  // The text of `decimal`, `text` and `json`.
  std::string_view textValue() const { return payload(); }
  // The bytes of `bytes`, and the raw bytes of `unknown`.
  std::string_view bytesValue() const { return payload(); }
  DateComponents dateValue() const;
  Instant instant() const { return Instant(std::chrono::microseconds(load<std::int64_t>())); }
  bool hasTimezone() const { return (aux_ & 1) != 0; }
  bool zoneShown() const { return (aux_ & 2) != 0; }
  // The fraction's digits as the engine prints it; none: without its trailing zeros.
  std::optional<int> fractionDigits() const {
    const int stored = (aux_ >> 2) & 7;
    return stored == 0 ? std::nullopt : std::optional<int>(stored - 1);
  }
  Uuid uuidValue() const;
  // The engine's type name of an `unknown` value.
  std::string_view typeName() const;
  // The engine's own text of an `unknown` value, when the driver has it.
  std::optional<std::string_view> engineText() const;
  // The stored bytes of a text made by textWithBytes; none for any other value.
  std::optional<std::string_view> storedTextBytes() const;

  // What a person sees in the cell; none for `null` only. A timestamp is shown as SQL
  // engines print one, "2024-03-05 14:07:09.1234": the fraction to the microsecond without
  // its trailing zeros (none when zero), as PostgreSQL prints it, or with the digits its
  // column fixes where the driver knows them (MariaDB); where it does not (SQL Server,
  // whose datetime2 pads to its scale), trailing zeros are dropped too. One with a time
  // zone is shown in UTC, the sessions' zone, followed by "+00" as PostgreSQL shows it,
  // unless its engine shows no zone.
  std::optional<std::string> displayString() const;
  // Appends the same text to `out`; false (nothing appended) for `null`.
  bool appendDisplayString(std::string& out) const;
  // Appends the text a file export writes, from which the value can be read back whole;
  // false (nothing appended) for `null`. It differs from the display text only where that
  // leaves something out: every byte of `bytes` in hex, an instant to the microsecond
  // (with "Z" only when it has a time zone). An `unknown` value shows the engine's text
  // where it has one, its type's name and size otherwise.
  bool appendExportText(std::string& out) const;
  // The value as a double for `int`, `double` and `decimal`; none otherwise.
  std::optional<double> numericValue() const;

  bool operator==(const OrvelValue& other) const;
  std::size_t hash() const;

 private:
  friend class PayloadArena;
  struct Block;       // a shared heap payload
  struct ArenaBlock;  // a PayloadArena's block, shared by the values whose payloads it holds
  static constexpr std::uint8_t kHeap = 0xFF;
  static constexpr std::uint8_t kArena = 0xFE;
  static constexpr std::uint8_t kAbsent = 1;  // the aux_ of a null from absent()
  static constexpr std::size_t kInlineCapacity = 22;
  // Where an arena value keeps its payload's address, its block and its size.
  static constexpr std::size_t kArenaBlockAt = 8;
  static constexpr std::size_t kArenaSizeAt = 16;

  template <class T>
  T load(std::size_t at = 0) const {
    T v;
    std::memcpy(&v, data_ + at, sizeof v);
    return v;
  }
  template <class T>
  void store(const T& v, std::size_t at = 0) {
    std::memcpy(data_ + at, &v, sizeof v);
  }
  // decimal, text, bytes, json and unknown.
  bool holdsPayload() const {
    constexpr unsigned kinds = 1u << static_cast<unsigned>(Kind::decimal) | 1u << static_cast<unsigned>(Kind::text) |
                               1u << static_cast<unsigned>(Kind::bytes) | 1u << static_cast<unsigned>(Kind::json) |
                               1u << static_cast<unsigned>(Kind::unknown);
    return kind_ < 32 && ((kinds >> kind_) & 1u) != 0;
  }
  // A payload in a block of its own or in an arena's block: copies share it.
  bool isHeap() const { return aux_ >= kArena && holdsPayload(); }
  // A payload in a block of its own that an arena may take: every kind but `unknown`, whose
  // block also holds the type name.
  bool holdsOwnPlainBlock() const { return aux_ == kHeap && kind_ != static_cast<std::uint8_t>(Kind::unknown) && holdsPayload(); }
  Block* block() const { return load<Block*>(); }
  ArenaBlock* arenaBlock() const { return load<ArenaBlock*>(kArenaBlockAt); }
  std::string_view payload() const;
  // Short payloads, nearly every cell a result reads, are copied inline here; longer ones
  // (and every `unknown`) go to a shared block.
  static OrvelValue withPayload(Kind kind, std::string_view bytes) {
    if (bytes.size() > kInlineCapacity) return withSharedPayload(kind, bytes, {});
    OrvelValue v;
    v.kind_ = static_cast<std::uint8_t>(kind);
    v.aux_ = static_cast<std::uint8_t>(bytes.size());
    copyShort(v.data_, bytes.data(), bytes.size());
    return v;
  }
  static OrvelValue withSharedPayload(Kind kind, std::string_view bytes, std::string_view typeName,
                                      std::optional<std::string_view> engineText = std::nullopt);
  // Copies n <= kInlineCapacity bytes in a few fixed-size moves (overlapping where n is not
  // a multiple of their size) rather than a call for each cell.
  static void copyShort(unsigned char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      std::uint64_t head, middle, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      if (n > 16) {
        std::memcpy(&middle, from + 8, 8);
        std::memcpy(to + 8, &middle, 8);
      }
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      to[0] = static_cast<unsigned char>(from[0]);
      to[n / 2] = static_cast<unsigned char>(from[n / 2]);
      to[n - 1] = static_cast<unsigned char>(from[n - 1]);
    }
  }
  // A shared block's count (of either kind); callers check isHeap() first.
  void retain() const;
  void release() noexcept;

  alignas(8) unsigned char data_[kInlineCapacity];
  std::uint8_t kind_ = 0;
  // Inline payload length, kHeap for a shared block, kArena for a payload in an arena's
  // block (its address, the block and its size in data_), date component presence bits, or the
  // time-zone flag (1), the zone-shown flag (2) and the fraction digits plus one (bits 2-4)
  // of a timestamp.
  std::uint8_t aux_ = 0;
};

static_assert(sizeof(OrvelValue) == 24, "cells must stay small: grids hold every row");

// Keeps the long payloads of many values together, for a store that holds millions of
// cells: a payload in a block of its own costs a 32-byte header and an allocator block of
// its own, about as much again as the 23 to some tens of bytes of a typical long text. An
// arena copies such payloads one after another into large blocks, each with one reference
// count that every value referring into it holds; so copies of those values stay valid
// however long they live, and a block is freed with the last of them, on whatever thread
// that is. The arena itself is the writer: one thread at a time uses it, and it never
// frees what a value refers to.
class PayloadArena {
 public:
  // Longer payloads keep their own blocks: their header is a small share of them, and
  // copying them would cost more than it saves.
  static constexpr std::size_t kLargestPayload = 256;
  // The first block's payload bytes; each next one is twice the last, up to the largest,
  // so a result of a few long texts takes little and one of millions few allocations.
  // The largest gets a mapping of its own (memory::directlyMappedSize): freeing it hands
  // its pages back at once. Kept in the heap instead, the blocks of a dropped result left
  // their space free there, which every later hand-back of freed pages
  // (memory::mergeFreedBlocks, on the release thread) walked again while it held the
  // heap's lock, and the main thread waited on that lock in its repaints.
  static constexpr std::size_t kFirstBlockBytes = 4096;
  static constexpr std::size_t kLargestBlockBytes = memory::directlyMappedSize;

  PayloadArena() = default;
  ~PayloadArena();
  PayloadArena(PayloadArena&& other) noexcept;
  PayloadArena& operator=(PayloadArena&& other) noexcept;
  PayloadArena(const PayloadArena&) = delete;
  PayloadArena& operator=(const PayloadArena&) = delete;

  // Constructs the value of `from` in the uninitialised cell `to`. A text, byte string,
  // decimal or JSON document in a block of its own, of up to kLargestPayload bytes, is
  // copied into this arena, and `from` is left as it was (its block is freed with it, by
  // whoever made it); any other value in a block is moved out of `from`, and a value
  // without one (nearly every cell) is copied, `from` left as it was: a move would write
  // to every source cell, and the cache lines of a batch just filled on another thread
  // would then travel back and forth between the two threads once more. Allocates only
  // when a block is full.
  void place(OrvelValue* to, OrvelValue& from) {
    if (from.holdsOwnPlainBlock() && copy(to, from)) return;
    if (from.isHeap())
      new (to) OrvelValue(std::move(from));
    else
      new (to) OrvelValue(std::as_const(from));
  }
  // Moves the payload of `cell` into this arena, as place() would copy it, when it is a
  // text, byte string, decimal or JSON document in a block of its own of up to
  // kLargestPayload bytes (its block is freed here); leaves any other cell as it is.
  void keep(OrvelValue& cell) {
    if (!cell.holdsOwnPlainBlock()) return;
    alignas(OrvelValue) unsigned char raw[sizeof(OrvelValue)];
    auto* kept = reinterpret_cast<OrvelValue*>(raw);
    if (!copy(kept, cell)) return;
    cell = std::move(*kept);
    std::destroy_at(kept);
  }
  // Gives back what is held ahead of need, for a store that is complete: the block made
  // ahead, and the whole pages of the current block past its last payload. Filling may go
  // on afterwards; those pages are mapped again as they are written.
  void shrinkToFit() noexcept;
  // The block made ahead, handed to the caller to free (with std::free) where it likes;
  // nullptr if there is none.
  void* takeSpare() noexcept;
  // Stops filling the current block: it is freed once no value refers into it any more.
  // The next payload starts a new block.
  void finishBlock() noexcept;

  // A block made ahead of need, on another thread: growing the heap is a system call that
  // waits for whatever maps memory meanwhile (a chunk being faulted in), milliseconds on the
  // writer's thread. The payload bytes of the block wanted next, 0 while none is (the arena
  // has a spare, or its block is less than half full).
  std::size_t blockWanted() const noexcept;
  // The bytes to allocate for a block of `capacity` payload bytes.
  static std::size_t blockBytes(std::size_t capacity) noexcept;
  // Takes `memory` (from std::malloc, blockBytes(capacity) bytes) as the next block, used
  // once the current one is full; freed here if it never is.
  void supplyBlock(void* memory, std::size_t capacity) noexcept;

 private:
  bool copy(OrvelValue* to, const OrvelValue& from);

  OrvelValue::ArenaBlock* block_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  // The references handed out to values of the current block.
  std::size_t handedOut_ = 0;
  std::size_t nextCapacity_ = kFirstBlockBytes;
  void* spare_ = nullptr;
  std::size_t spareCapacity_ = 0;
};

// The shortest decimal text that reads back as the same double, integral values keeping
// ".0" (1.0, 0.25, 1e-05, 1e+16); "inf", "-inf" and "nan" for the non-finite ones.
std::string shortestDoubleText(double value);

}  // namespace orvel

template <>
struct std::hash<orvel::OrvelValue> {
  std::size_t operator()(const orvel::OrvelValue& v) const noexcept { return v.hash(); }
};
