// Frame names, the movie's record and a frame's place: text in, text out.
#include "movie/frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool parseFramePattern(const char* text, FramePattern& pattern, char* why, size_t whySize) {
  FramePattern read{"", "", false, 0};
  bool numbered = false;
  // An empty `why` on a false return means the text held no % at all; the error branches below
  // fill it.
  why[0] = '\0';
  for (const char* p = text; *p != '\0'; ++p) {
    // Text goes to `before` until the number is met, then to `after`: "f%%_%05d.png" ends as "f%_"
    // and ".png", with zeros set and width 5.
    std::string& literal = numbered ? read.after : read.before;
    if (*p != '%') {
      literal += *p;
      continue;
    }
    if (p[1] == '%') {
      literal += '%';
      ++p;
      continue;
    }
    const char* q = p + 1;
    bool zeros = *q == '0';
    if (zeros) ++q;
    size_t digits = strspn(q, "0123456789");
    // One 0 was already taken as the flag, so another here refuses "%00d". A lone % at the end
    // also stops here, since `q` then points at the terminator.
    if (*q == '0' || digits > 2 || q[digits] != 'd') {
      snprintf(why, whySize, "a %% that is not %%d, %%0Nd or %%Nd (N up to 2 digits), nor %%%%");
      return false;
    }
    if (numbered) {
      snprintf(why, whySize, "two numbers (%%d) in the name; one is the frame's");
      return false;
    }
    numbered = true;
    read.zeros = zeros;
    read.width = digits == 0 ? 0 : static_cast<uint32_t>(strtoul(q, nullptr, 10));
    // Leaves `p` on the 'd', which the loop's own increment then steps over.
    p = q + digits;
  }
  if (!numbered) return false;
  // Assigned only on success, so a refused name leaves the caller's pattern untouched.
  pattern = read;
  return true;
}

std::string frameName(const FramePattern& pattern, uint32_t k) {
  char number[128];  // up to 99 wide
  // The format is this program's own; only the width comes from the name.
  if (pattern.zeros) snprintf(number, sizeof number, "%0*u", int(pattern.width), k);
  else snprintf(number, sizeof number, "%*u", int(pattern.width), k);
  return pattern.before + number + pattern.after;
}

std::string movieRecord(const std::vector<ViewRecord>& keys,
                        const std::vector<std::string>& exactTexts, uint32_t width, uint32_t height,
                        uint32_t samples, uint32_t fps, uint32_t frames) {
  std::string record = "keyframes " + std::to_string(keys.size()) + ":";
  for (size_t i = 0; i < keys.size(); ++i) {
    ViewField fields[VIEW_FIELDS];
    viewFields(keys[i], fields);
    for (const ViewField& f : fields) record += std::string(" ") + f.name + " " + f.value;
    if (i < exactTexts.size()) record += std::string(" ") + EXACT_FIELD + " " + exactTexts[i];
    // Together with the space that opens the tail, this makes the " | " that readMovieRate
    // searches for.
    record += " |";
  }
  char tail[128];
  snprintf(tail, sizeof tail, " size %ux%u samples %u fps %u frames %u", width, height, samples,
           fps, frames);
  return record + tail;
}

bool readMovieRate(const std::string& record, uint32_t& fps, uint32_t& frames) {
  // The last bar is the one wanted, as every keyframe ends with one.
  size_t bar = record.rfind(" | ");
  if (record.rfind("keyframes ", 0) != 0 || bar == std::string::npos) return false;
  unsigned w = 0, h = 0, n = 0, f = 0, count = 0;
  int end = 0;
  // %n is not counted among the 5 conversions; its offset must land on the record's end, so
  // trailing text is refused.
  if (sscanf(record.c_str() + bar + 3, "size %ux%u samples %u fps %u frames %u%n", &w, &h, &n, &f,
             &count, &end) != 5 ||
      bar + 3 + size_t(end) != record.size() || f == 0 || count == 0) {
    return false;
  }
  fps = f;
  frames = count;
  return true;
}

std::string framePlace(uint32_t k, uint32_t frames) {
  return std::to_string(k) + " of " + std::to_string(frames);
}

bool readFramePlace(const std::string& text, uint32_t& k, uint32_t& frames) {
  unsigned place = 0, of = 0;
  int end = 0;
  // The character check keeps out signs, which %u would accept, and nine digits cannot overflow.
  // Rebuilding the text refuses other spellings, such as "03 of 10" or doubled spaces.
  if (text.find_first_not_of("0123456789 of") != std::string::npos ||
      sscanf(text.c_str(), "%9u of %9u%n", &place, &of, &end) != 2 || size_t(end) != text.size() ||
      text != framePlace(place, of) || place < 1 || place > of) {
    return false;
  }
  k = place;
  frames = of;
  return true;
}
