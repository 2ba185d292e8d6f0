// Device loss and failing device calls chosen from the environment.
#include "platform/d3d8/d3d8_env_faults.h"

#include <charconv>

#include "platform/d3d8/d3d8_settings.h"

namespace d3d8 {
namespace {

// Turns two environment settings into scheduled device losses and armed call failures, and adds
// them to a Direct3D object's configuration. Each parser hands its text to EachItem, which cuts it
// at commas and passes every part to a lambda that strips optional suffixes and checks the numbers
// through Number. TheEnvironment runs both parsers once and keeps the result for the life of the
// process. WithEnvironmentFaults merges that shared, constant result into each configuration it is
// given, so later changes to the variables have no effect.
constexpr const char* kLossName = "TORVANE_DEVICE_LOSS";
constexpr const char* kFaultsName = "TORVANE_DEVICE_FAULTS";
constexpr long long kMaxFrame = 100000000;

struct NamedFault {
  const char* name;
  Fault fault;
};

// The only names the faults setting accepts; the error text lists them in this order. A Fault
// without an entry here cannot be armed from the environment.
constexpr NamedFault kFaultNames[] = {
    {"GetAdapterIdentifier", Fault::kGetAdapterIdentifier},
    {"EnumAdapterModes", Fault::kEnumAdapterModes},
    {"GetDeviceCaps", Fault::kGetDeviceCaps},
    {"CreateDevice", Fault::kCreateDevice},
    {"CreateDepthStencilSurface", Fault::kCreateDepthStencilSurface},
    {"SetRenderTarget", Fault::kSetRenderTarget},
    {"CreateImageSurface", Fault::kCreateImageSurface},
    {"GetFrontBuffer", Fault::kGetFrontBuffer},
    {"CopyRects", Fault::kCopyRects},
    {"SurfaceLockRect", Fault::kSurfaceLockRect},
    {"SurfaceUnlockRect", Fault::kSurfaceUnlockRect},
    {"CreateTexture", Fault::kCreateTexture},
    {"CreateVertexBuffer", Fault::kCreateVertexBuffer},
    {"CreateIndexBuffer", Fault::kCreateIndexBuffer},
    {"BufferLock", Fault::kBufferLock},
    {"Clear", Fault::kClear},
    {"Present", Fault::kPresent},
    {"DrawIndexedPrimitive", Fault::kDrawIndexedPrimitive},
};

// The whole of `s` must be a decimal number: from_chars skips no spaces and takes no plus sign,
// and stopping early ("12x") or overflowing fails too. `*out` is written only on success.
bool Number(std::string_view s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Calls `item` on each comma-separated part; an empty part is an error.
template <typename F>
bool EachItem(std::string_view text, F item) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view part = text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
    // A trailing comma leaves `pos` at the end of the text, so "100," fails here on its empty last
    // part.
    if (part.empty() || !item(part)) return false;
    if (comma == std::string_view::npos) return true;
    pos = comma + 1;
  }
}

}  // namespace

bool ParseDeviceLoss(std::string_view text, std::vector<LossRange>* out, std::string* error) {
  std::vector<LossRange> ranges;
  const bool ok = EachItem(text, [&](std::string_view part) {
    LossRange r;
    long long v = 0;
    // The wait is cut off first, so that what remains is a plain frame or range: "100-10000/100:3"
    // gives wait 3 and leaves "100-10000/100".
    if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
      if (!Number(part.substr(colon + 1), 0, 1000000, &v)) return false;
      r.wait = static_cast<int>(v);
      part = part.substr(0, colon);
    }
    const std::size_t dash = part.find('-');
    if (dash == std::string_view::npos) {
      if (!Number(part, 0, kMaxFrame, &r.first)) return false;
      r.last = r.first;
    } else {
      const std::size_t slash = part.find('/', dash);
      // The order matters: `r.first` must be parsed before it serves as the lower bound of
      // `r.last`, which rejects "200-100/5". In "100-10000/100" the dash is at 3 and the slash at
      // 9, so the last frame is the 5 characters between. A step of 0 is refused.
      if (slash == std::string_view::npos || !Number(part.substr(0, dash), 0, kMaxFrame, &r.first) ||
          !Number(part.substr(dash + 1, slash - dash - 1), r.first, kMaxFrame, &r.last) ||
          !Number(part.substr(slash + 1), 1, kMaxFrame, &r.step)) {
        return false;
      }
    }
    ranges.push_back(r);
    return true;
  });
  if (!ok) {
    if (error) {
      *error = SettingProblem(kLossName, text,
                              "frames such as 100,250 or ranges FIRST-LAST/STEP such as 100-10000/100, each "
                              "with an optional :WAIT (frames 0 to 100000000)");
    }
    return false;
  }
  // Reached only when every item parsed, so a failure leaves the caller's list as it was.
  if (out) *out = std::move(ranges);
  return true;
}

bool ParseDeviceFaults(std::string_view text, std::vector<FaultRequest>* out, std::string* error) {
  std::vector<FaultRequest> requests;
  const bool ok = EachItem(text, [&](std::string_view part) {
    FaultRequest f;
    long long v = 0;
    // The count is cut off before the skip, so "Present@3*2" gives count 2, then skip 3. The
    // reverse order, "Present*2@3", fails because "2@3" is no number.
    if (const std::size_t star = part.find('*'); star != std::string_view::npos) {
      if (!Number(part.substr(star + 1), 1, 1000000000, &v)) return false;
      f.count = static_cast<int>(v);
      part = part.substr(0, star);
    }
    if (const std::size_t at = part.find('@'); at != std::string_view::npos) {
      if (!Number(part.substr(at + 1), 0, 1000000000, &v)) return false;
      f.skip = static_cast<int>(v);
      part = part.substr(0, at);
    }
    for (const NamedFault& n : kFaultNames) {
      if (SameWord(part, n.name)) f.fault = n.fault;
    }
    // kCount, the initial value, still standing means that no name matched.
    if (f.fault == Fault::kCount) return false;
    requests.push_back(f);
    return true;
  });
  if (!ok) {
    if (error) {
      std::string names;
      for (const NamedFault& n : kFaultNames) names += std::string(names.empty() ? "" : ", ") + n.name;
      *error =
          SettingProblem(kFaultsName, text, ("CALL[@SKIP][*COUNT],... with CALL one of " + names).c_str());
    }
    return false;
  }
  if (out) *out = std::move(requests);
  return true;
}

namespace {

// Both settings, read and checked together on first use (the first
// Direct3DCreate8), so that a malformed one stops the program before any
// device exists.
struct Environment {
  std::vector<FaultRequest> faults;
  std::vector<LossRange> losses;
};

const Environment& TheEnvironment() {
  static const Environment env = [] {
    Environment e;
    std::string error;
    // An empty value counts as not set; it must bypass the parser, which rejects empty text.
    if (std::string_view v = SettingValue(kLossName); !v.empty() && !ParseDeviceLoss(v, &e.losses, &error))
      StopOnSetting(error);
    if (std::string_view v = SettingValue(kFaultsName);
        !v.empty() && !ParseDeviceFaults(v, &e.faults, &error))
      StopOnSetting(error);
    return e;
  }();
  return env;
}

}  // namespace

ObjectConfig WithEnvironmentFaults(ObjectConfig config) {
  const Environment& env = TheEnvironment();
  for (const FaultRequest& f : env.faults) config.faults.ArmAlso(f.fault, f.skip, f.count, 0);
  // Appended, so losses already in the configuration stay, ahead of those from the environment.
  config.losses.insert(config.losses.end(), env.losses.begin(), env.losses.end());
  return config;
}

}  // namespace d3d8
