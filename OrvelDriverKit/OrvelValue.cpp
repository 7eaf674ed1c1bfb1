#include "OrvelDriverKit/OrvelValue.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Hasher.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

// Header of a shared payload; the payload bytes (then, for `unknown`, the type name and
// the engine's text, when there is one; for a text of textWithBytes, its stored bytes)
// follow.
struct OrvelValue::Block {
  std::atomic<std::uint32_t> references;
  std::uint32_t typeNameSize;
  std::size_t size;
  std::size_t engineTextSize = 0;
  bool hasEngineText = false;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

// Header of an arena's block; the payloads follow, one after another. While the arena
// fills the block its count stays above the references it can still hand out (see
// PayloadArena::copy), so no value's release can free it early, and the arena takes what
// it did not hand out back when it lets go.
struct OrvelValue::ArenaBlock {
  std::atomic<std::uint64_t> references;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  // Gives up `count` references; the last one frees the block.
  void drop(std::uint64_t count) noexcept {
    if (references.fetch_sub(count, std::memory_order_acq_rel) == count) {
      this->~ArenaBlock();
      std::free(this);
    }
  }
};

namespace {
// What an arena's block counts while it is filled: more references than it could ever
// hand out (a block holds at most kLargestBlockBytes payloads of one byte or more).
constexpr std::uint64_t kArenaCredit = std::uint64_t{1} << 40;
}  // namespace

OrvelValue& OrvelValue::operator=(const OrvelValue& other) noexcept {
  if (this != &other) {
    if (other.isHeap()) other.retain();
    if (isHeap()) release();
    std::memcpy(data_, other.data_, sizeof data_);
    kind_ = other.kind_;
    aux_ = other.aux_;
  }
  return *this;
}

OrvelValue& OrvelValue::operator=(OrvelValue&& other) noexcept {
  if (this != &other) {
    if (isHeap()) release();
    std::memcpy(data_, other.data_, sizeof data_);
    kind_ = other.kind_;
    aux_ = other.aux_;
    other.kind_ = 0;
    other.aux_ = 0;
  }
  return *this;
}

void OrvelValue::retain() const {
  if (aux_ == kArena)
    arenaBlock()->references.fetch_add(1, std::memory_order_relaxed);
  else
    block()->references.fetch_add(1, std::memory_order_relaxed);
}

void OrvelValue::release() noexcept {
  if (aux_ == kArena) {
    arenaBlock()->drop(1);
    return;
  }
  Block* b = block();
  if (b->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b);
  }
}

std::string_view OrvelValue::payload() const {
  if (!holdsPayload()) return {};
  if (aux_ == kHeap) return {block()->bytes(), block()->size};
  if (aux_ == kArena) return {load<const char*>(), load<std::uint32_t>(kArenaSizeAt)};
  return {reinterpret_cast<const char*>(data_), aux_};
}

PayloadArena::PayloadArena(PayloadArena&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      handedOut_(std::exchange(other.handedOut_, 0)),
      nextCapacity_(std::exchange(other.nextCapacity_, kFirstBlockBytes)),
      spare_(std::exchange(other.spare_, nullptr)),
      spareCapacity_(std::exchange(other.spareCapacity_, 0)) {}

PayloadArena& PayloadArena::operator=(PayloadArena&& other) noexcept {
  if (this == &other) return *this;
  finishBlock();
  std::free(spare_);
  block_ = std::exchange(other.block_, nullptr);
  used_ = std::exchange(other.used_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  handedOut_ = std::exchange(other.handedOut_, 0);
  nextCapacity_ = std::exchange(other.nextCapacity_, kFirstBlockBytes);
  spare_ = std::exchange(other.spare_, nullptr);
  spareCapacity_ = std::exchange(other.spareCapacity_, 0);
  return *this;
}

PayloadArena::~PayloadArena() {
  finishBlock();
  std::free(spare_);
}

std::size_t PayloadArena::blockWanted() const noexcept {
  if (spare_ != nullptr || block_ == nullptr || used_ * 2 < capacity_) return 0;
  return nextCapacity_;
}

std::size_t PayloadArena::blockBytes(std::size_t capacity) noexcept { return sizeof(OrvelValue::ArenaBlock) + capacity; }

void PayloadArena::supplyBlock(void* memory, std::size_t capacity) noexcept {
  if (spare_ != nullptr || capacity <= kLargestPayload) {
    std::free(memory);
    return;
  }
  spare_ = memory;
  spareCapacity_ = capacity;
}

void* PayloadArena::takeSpare() noexcept {
  spareCapacity_ = 0;
  return std::exchange(spare_, nullptr);
}

void PayloadArena::shrinkToFit() noexcept {
  std::free(takeSpare());
  if (block_ != nullptr) memory::handBackPages(block_->bytes() + used_, capacity_ - used_);
}

void PayloadArena::finishBlock() noexcept {
  if (block_ == nullptr) return;
  block_->drop(kArenaCredit - handedOut_);  // the references it did not hand out
  block_ = nullptr;
  used_ = capacity_ = handedOut_ = 0;
}

bool PayloadArena::copy(OrvelValue* to, const OrvelValue& from) {
  const std::string_view bytes = from.payload();
  // An empty payload never has a block of its own; keeping it out also bounds the
  // references a block hands out by its bytes.
  if (bytes.empty() || bytes.size() > kLargestPayload) return false;
  // A text's stored bytes live in its block only.
  if (from.aux_ == OrvelValue::kHeap && from.block()->hasEngineText) return false;
  if (capacity_ - used_ < bytes.size()) {
    finishBlock();
    // The spare holds more than the largest payload (see supplyBlock).
    const std::size_t capacity = spare_ != nullptr ? spareCapacity_ : nextCapacity_;
    void* memory = spare_ != nullptr ? std::exchange(spare_, nullptr) : std::malloc(blockBytes(capacity));
    if (memory == nullptr) throw std::bad_alloc();
    nextCapacity_ = std::min(capacity * 2, kLargestBlockBytes);
    block_ = new (memory) OrvelValue::ArenaBlock{{kArenaCredit}};
    capacity_ = capacity;
  }
  char* at = block_->bytes() + used_;
  std::memcpy(at, bytes.data(), bytes.size());
  used_ += bytes.size();
  ++handedOut_;
  auto* v = new (to) OrvelValue;
  v->kind_ = from.kind_;
  v->aux_ = OrvelValue::kArena;
  v->store(static_cast<const char*>(at));
  v->store(block_, OrvelValue::kArenaBlockAt);
  v->store(static_cast<std::uint32_t>(bytes.size()), OrvelValue::kArenaSizeAt);
  return true;
}

OrvelValue OrvelValue::withSharedPayload(Kind kind, std::string_view bytes, std::string_view typeName,
                                         std::optional<std::string_view> engineText) {
  OrvelValue v;
  v.kind_ = static_cast<std::uint8_t>(kind);
  const std::size_t textSize = engineText ? engineText->size() : 0;
  void* memory = ::operator new(sizeof(Block) + bytes.size() + typeName.size() + textSize);
  auto* b = new (memory) Block{{1}, static_cast<std::uint32_t>(typeName.size()), bytes.size(), textSize,
                               engineText.has_value()};
  if (!bytes.empty()) std::memcpy(b->bytes(), bytes.data(), bytes.size());
  if (!typeName.empty()) std::memcpy(b->bytes() + bytes.size(), typeName.data(), typeName.size());
  if (textSize > 0) std::memcpy(b->bytes() + bytes.size() + typeName.size(), engineText->data(), textSize);
  v.store(b);
  v.aux_ = kHeap;
  return v;
}

OrvelValue OrvelValue::fromFloat(float value) {
  if (!std::isfinite(value)) return fromDouble(value);
  char buffer[32];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = value;
  std::from_chars(buffer, written.ptr, widened);
  return fromDouble(widened);
}

OrvelValue OrvelValue::unknown(std::string_view raw, std::string_view typeName) {
  return withSharedPayload(Kind::unknown, raw, typeName);
}

OrvelValue OrvelValue::unknown(std::string_view raw, std::string_view typeName, std::string_view engineText) {
  return withSharedPayload(Kind::unknown, raw, typeName, engineText);
}

OrvelValue OrvelValue::date(DateComponents c) {
  OrvelValue v;
  v.kind_ = static_cast<std::uint8_t>(Kind::date);
  std::int32_t parts[3] = {c.year.value_or(0), c.month.value_or(0), c.day.value_or(0)};
  std::memcpy(v.data_, parts, sizeof parts);
  v.aux_ = static_cast<std::uint8_t>((c.year ? 1 : 0) | (c.month ? 2 : 0) | (c.day ? 4 : 0));
  return v;
}

DateComponents OrvelValue::dateValue() const {
  std::int32_t parts[3];
  std::memcpy(parts, data_, sizeof parts);
  DateComponents c;
  if (aux_ & 1) c.year = parts[0];
  if (aux_ & 2) c.month = parts[1];
  if (aux_ & 4) c.day = parts[2];
  return c;
}

OrvelValue OrvelValue::timestamp(Instant instant, bool hasTimezone, bool zoneShown, int fractionDigits) {
  OrvelValue v;
  v.kind_ = static_cast<std::uint8_t>(Kind::timestamp);
  v.store<std::int64_t>(instant.time_since_epoch().count());
  const int digits = fractionDigits < 0 ? 0 : std::min(fractionDigits, 6) + 1;
  v.aux_ = static_cast<std::uint8_t>((hasTimezone ? 1 : 0) | (hasTimezone && zoneShown ? 2 : 0) | digits << 2);
  return v;
}

OrvelValue OrvelValue::uuid(const Uuid& value) {
  OrvelValue v;
  v.kind_ = static_cast<std::uint8_t>(Kind::uuid);
  std::memcpy(v.data_, value.bytes.data(), 16);
  return v;
}

Uuid OrvelValue::uuidValue() const {
  Uuid u;
  std::memcpy(u.bytes.data(), data_, 16);
  return u;
}

std::string_view OrvelValue::typeName() const {
  if (kind() != Kind::unknown) return {};
  Block* b = block();
  return {b->bytes() + b->size, b->typeNameSize};
}

std::optional<std::string_view> OrvelValue::engineText() const {
  if (kind() != Kind::unknown || !block()->hasEngineText) return std::nullopt;
  Block* b = block();
  return std::string_view{b->bytes() + b->size + b->typeNameSize, b->engineTextSize};
}

std::optional<std::string_view> OrvelValue::storedTextBytes() const {
  if (kind() != Kind::text || aux_ != kHeap || !block()->hasEngineText) return std::nullopt;
  Block* b = block();
  return std::string_view{b->bytes() + b->size + b->typeNameSize, b->engineTextSize};
}

namespace {

// Room for the longest text writeShortestDouble makes ("-1.2345678901234567e-308").
constexpr std::size_t kDoubleTextRoom = 32;

// Writes shortestDoubleText's text into `to` (kDoubleTextRoom bytes) and returns its
// length. Every double cell a grid shows or a file export writes passes here, so it makes
// the text in place, in one conversion. Between 1e-4 and 1e16 the shortest digits in
// fixed notation are the shortest digits of the scientific form, written out.
std::size_t writeShortestDouble(double value, char* to) {
  auto put = [to](std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return text.size();
  };
  if (std::isnan(value)) return put("nan");
  if (std::isinf(value)) return put(value < 0 ? "-inf" : "inf");
  const double magnitude = std::fabs(value);
  if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {  // 1e-05, 1.5e+16
    const auto written = std::to_chars(to, to + kDoubleTextRoom, value, std::chars_format::scientific);
    return static_cast<std::size_t>(written.ptr - to);
  }
  const auto written = std::to_chars(to, to + kDoubleTextRoom - 2, value, std::chars_format::fixed);
  auto length = static_cast<std::size_t>(written.ptr - to);
  if (std::memchr(to, '.', length) == nullptr) {  // integral values keep ".0"
    to[length++] = '.';
    to[length++] = '0';
  }
  return length;
}

}  // namespace

std::string shortestDoubleText(double value) {
  char text[kDoubleTextRoom];
  return std::string(text, writeShortestDouble(value, text));
}

std::optional<std::string> OrvelValue::displayString() const {
  std::string out;
  if (!appendDisplayString(out)) return std::nullopt;
  return out;
}

namespace {
// `value` as `width` digits at least, as printf's "%0*d" writes it.
void appendPadded(std::string& out, long long value, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
  const auto length = static_cast<int>(end - buffer);
  if (value < 0) {
    out.push_back('-');
    --width;
  }
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(buffer, end);
}
}  // namespace

bool OrvelValue::appendDisplayString(std::string& out) const {
  switch (kind()) {
    case Kind::null:
      return false;
    case Kind::bool_:
      out += boolValue() ? "true" : "false";
      return true;
    case Kind::int_: {
      char buffer[24];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, intValue());
      out.append(buffer, end);
      return true;
    }
    case Kind::double_: {
      char text[kDoubleTextRoom];
      out.append(text, writeShortestDouble(doubleValue(), text));
      return true;
    }
    case Kind::decimal:
    case Kind::text:
    case Kind::json:
      out += textValue();
      return true;
    case Kind::bytes: {
      static const char* hex = "0123456789abcdef";
      auto b = bytesValue();
      std::size_t shown = std::min<std::size_t>(b.size(), 64);
      out.reserve(out.size() + 2 + shown * 2 + 24);
      out += "0x";
      for (std::size_t i = 0; i < shown; ++i) {
        auto c = static_cast<unsigned char>(b[i]);
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
      }
      if (b.size() > 64) out += "\xE2\x80\xA6 (" + std::to_string(b.size()) + " bytes)";
      return true;
    }
    case Kind::date: {
      auto c = dateValue();
      appendPadded(out, c.year.value_or(0), 4);
      out.push_back('-');
      appendPadded(out, c.month.value_or(0), 2);
      out.push_back('-');
      appendPadded(out, c.day.value_or(0), 2);
      return true;
    }
    case Kind::timestamp: {
      char buffer[64];
      out.append(buffer, civil::writeSQLDateTime(instant().time_since_epoch().count(), buffer,
                                                 fractionDigits().value_or(-1)));
      if (zoneShown()) out += "+00";
      return true;
    }
    case Kind::uuid:
      out += uuidValue().string();
      return true;
    case Kind::unknown:
      // The engine's own text where the driver has it ("{1,2,3}" for an array), so that the
      // grid, the viewer and a file show the same value.
      if (auto text = engineText()) {
        out += *text;
        return true;
      }
      out += "<" + std::string(typeName()) + ": " + std::to_string(bytesValue().size()) + " bytes>";
      return true;
  }
  return false;
}

bool OrvelValue::appendExportText(std::string& out) const {
  switch (kind()) {
    case Kind::bytes: {
      static const char* hex = "0123456789abcdef";
      const auto b = bytesValue();
      const std::size_t from = out.size();
      out.resize(from + 2 + b.size() * 2);
      char* p = out.data() + from;
      *p++ = '0';
      *p++ = 'x';
      for (unsigned char c : b) {
        *p++ = hex[c >> 4];
        *p++ = hex[c & 0x0F];
      }
      return true;
    }
    case Kind::timestamp: {
      // A timestamp without a zone is a wall-clock reading, not a UTC instant: no "Z", so
      // that an engine reads it back as the same reading (MariaDB refuses a zone there).
      char buffer[64];
      const std::size_t length = civil::writeISO8601Microseconds(instant().time_since_epoch().count(), buffer);
      out.append(buffer, hasTimezone() ? length : length - 1);
      return true;
    }
    case Kind::unknown:
      if (auto text = engineText()) {
        out += *text;
        return true;
      }
      return appendDisplayString(out);
    default:
      return appendDisplayString(out);
  }
}

std::optional<double> OrvelValue::numericValue() const {
  switch (kind()) {
    case Kind::int_:
      return static_cast<double>(intValue());
    case Kind::double_:
      return doubleValue();
    case Kind::decimal: {
      auto t = textValue();
      if (t.empty() || t.front() == ' ' || t.front() == '\t' || t.front() == '\n') return std::nullopt;
      double v = 0;
      // from_chars is locale-independent; it takes no leading '+', which strtod would.
      std::string_view digits = t.front() == '+' ? t.substr(1) : t;
      if (digits.empty() || (digits.front() == '-' && t.front() == '+')) return std::nullopt;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      return v;
    }
    default:
      return std::nullopt;
  }
}

bool OrvelValue::operator==(const OrvelValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind()) {
    case Kind::null:
      return true;
    case Kind::bool_:
      return boolValue() == other.boolValue();
    case Kind::int_:
      return intValue() == other.intValue();
    case Kind::double_:
      return doubleValue() == other.doubleValue();
    case Kind::decimal:
    case Kind::text:
    case Kind::json:
      return unicode::canonicallyEqual(textValue(), other.textValue());
    case Kind::bytes:
      return bytesValue() == other.bytesValue();
    case Kind::date:
      return dateValue() == other.dateValue();
    case Kind::timestamp:
      return instant() == other.instant() && hasTimezone() == other.hasTimezone();
    case Kind::uuid:
      return uuidValue() == other.uuidValue();
    case Kind::unknown:
      return bytesValue() == other.bytesValue() && typeName() == other.typeName();
  }
  return false;
}

std::size_t OrvelValue::hash() const {
  Hasher h;
  h.add(static_cast<int>(kind_));
  switch (kind()) {
    case Kind::null:
      break;
    case Kind::bool_:
      h.add(boolValue());
      break;
    case Kind::int_:
      h.add(intValue());
      break;
    case Kind::double_: {
      double d = doubleValue();
      h.add(d == 0.0 ? 0.0 : d);  // -0.0 equals 0.0, so it hashes alike
      break;
    }
    case Kind::decimal:
    case Kind::text:
    case Kind::json:
      h.addHash(unicode::canonicalHash(textValue()));
      break;
    case Kind::bytes:
      h.add(bytesValue());
      break;
    case Kind::date: {
      auto c = dateValue();
      for (const auto& part : {c.year, c.month, c.day}) {
        h.add(part.has_value());
        if (part) h.add(*part);
      }
      break;
    }
    case Kind::timestamp:
      h.add(instant().time_since_epoch().count()).add(hasTimezone());
      break;
    case Kind::uuid:
      h.add(uuidValue());
      break;
    case Kind::unknown:
      h.add(bytesValue()).add(typeName());
      break;
  }
  return h.value();
}

}  // namespace orvel
