#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/records/snapshot.h"

// What the tray item shows for a snapshot: one still image per settled state, or the working
// animation. Pure; the images themselves are loaded by tray_images.h.
namespace norvane::ui::tray {

enum class Still : std::uint8_t { ready, verify, queued, complete, offline, retry, sign_in, warning, update, stopping };
inline constexpr int kStillCount = 10;
inline constexpr int kFrameCount = 9;

// "VellicaneTrayTemplate", "VellicaneTrayVerifyTemplate", …
std::string_view image_name(Still still);
// A still from its image name.
std::optional<Still> still_named(std::string_view name);
// "VellicaneTrayAnimation01Template" for the first frame (index 0) to "…09…" for the last.
std::string frame_name(int index);
// The item's accessibility label (its tooltip here) for a still.
std::string_view accessibility_label(Still still);
inline constexpr std::string_view kWorkingLabel = "Norvane is working";

class Presentation {
 public:
  static Presentation still(Still image) { return Presentation(image); }
  static Presentation animated() { return Presentation(std::nullopt); }

  bool is_animated() const { return !still_; }
  // Only for a still.
  Still still_image() const { return *still_; }
  std::string_view accessibility_label() const;
  friend bool operator==(const Presentation&, const Presentation&) = default;

 private:
  explicit Presentation(std::optional<Still> still) : still_(still) {}
  std::optional<Still> still_;
};

// The first rule that holds, from the lifecycle quitting down to `ready`.
Presentation presentation(const AppSnapshot& snapshot);
// The service is busy in a way the user should see move.
bool is_working(const AppSnapshot& snapshot);

}  // namespace norvane::ui::tray
