#pragma once

#include <QByteArray>
#include <QString>

#include "common/result.h"

namespace norvane::ui {

inline constexpr qsizetype kEd25519PublicKeyBytes = 32;
inline constexpr qsizetype kEd25519SignatureBytes = 64;

// Whether the file at `path` is signed by `signature` under `public_key` (raw Ed25519 bytes).
// Ed25519 signs the whole message at once, so the file is mapped rather than read into memory.
// A failure to read the file or a bad signature is an error; only a good signature is ok.
Status verify_file_signature(const QString& path, const QByteArray& public_key, const QByteArray& signature);

}  // namespace norvane::ui
