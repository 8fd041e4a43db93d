#pragma once

#include <variant>

// The work the scan and preference tasks carry out for the interface.
namespace norvane::desktop {

struct ServiceCommand {
  struct Scan {
    friend bool operator==(const Scan&, const Scan&) = default;
  };
  struct UploadAll {
    bool enabled = false;
    friend bool operator==(const UploadAll&, const UploadAll&) = default;
  };
  std::variant<Scan, UploadAll> value;
  friend bool operator==(const ServiceCommand&, const ServiceCommand&) = default;
};

}  // namespace norvane::desktop
