#include "ui/views/motion.h"

#include <QDateTime>

// GLib names a struct field "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace norvane::ui::motion {
namespace {

std::optional<bool>& pinned() {
  static std::optional<bool> value;
  return value;
}

bool desktop_reduces_motion() {
  // Looking the schema up first: GSettings aborts on a schema that is not installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduce = false;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    reduce = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduce;
}

}  // namespace

bool reduce() {
  if (pinned()) return *pinned();
  static const bool desktop = desktop_reduces_motion();
  return desktop;
}

void set_reduce_for_testing(std::optional<bool> value) { pinned() = value; }

double now() {
  constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01T00:00:00Z in Unix time
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

}  // namespace norvane::ui::motion
