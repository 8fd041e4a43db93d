/*
 * Gives each indexed text field of a mapping a lasting place, kept in the `fields` table of the
 * writer's database within one write transaction. A field already listed keeps its stored raw id
 * or FTS5 column. A new raw field takes one past the highest raw id, and a new default-tokenized
 * field takes the lowest column no row holds. The returned schema maps each name to its place.
 */
#include "search-engine/index_schema.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace norvane::search_engine {

Outcome<std::shared_ptr<const IndexSchema>> assign_fields(Database& writer, DocMapping mapping) {
  auto schema = std::make_shared<IndexSchema>();
  auto select = NORVANE_TRY(writer.prepare("SELECT raw_id, fts_column FROM fields WHERE name = ?"));
  auto upsert = NORVANE_TRY(writer.prepare(
      "INSERT INTO fields(name, raw_id, fts_column) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(name) DO UPDATE SET raw_id = coalesce(raw_id, ?2), fts_column = coalesce(fts_column, ?3)"));
  auto next_raw = NORVANE_TRY(writer.prepare("SELECT coalesce(max(raw_id), 0) + 1 FROM fields"));
  auto used_columns = NORVANE_TRY(writer.prepare("SELECT fts_column FROM fields WHERE fts_column IS NOT NULL"));
  // Taking the write lock before the reads keeps another writer from claiming the same next id or
  // free column between a read here and the insert.
  NORVANE_CHECK(writer.exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) {
    (void)writer.exec("ROLLBACK");
    return Unexpected(std::move(e));
  };
  for (const auto& field : mapping.fields) {
    if (field.type != FieldMapping::Type::text || !field.indexed) continue;
    select.bind(1, field.name);
    std::optional<std::int64_t> raw_id;
    std::optional<int> column;
    if (select.step() == SQLITE_ROW) {
      if (sqlite3_column_type(select.get(), 0) != SQLITE_NULL) raw_id = select.integer(0);
      if (sqlite3_column_type(select.get(), 1) != SQLITE_NULL) column = static_cast<int>(select.integer(1));
    }
    select.reset();
    if (field.tokenizer == FieldMapping::Tokenizer::raw && !raw_id) {
      // One past the largest stored raw id: rows holding 1 and 3 give 4, and an empty table gives
      // 1.
      next_raw.step();
      raw_id = next_raw.integer(0);
      next_raw.reset();
    }
    if (field.tokenizer == FieldMapping::Tokenizer::text && !column) {
      std::vector<bool> used(kTextColumns, false);
      while (used_columns.step() == SQLITE_ROW) used.at(static_cast<std::size_t>(used_columns.integer(0))) = true;
      used_columns.reset();
      auto free = std::find(used.begin(), used.end(), false);
      if (free == used.end()) {
        return fail(HttpError{400, "this engine supports at most 4 fields with the default tokenizer"});
      }
      column = static_cast<int>(free - used.begin());
    }
    upsert.bind(1, field.name);
    if (raw_id) upsert.bind(2, *raw_id);
    if (column) upsert.bind(3, static_cast<std::int64_t>(*column));
    // Any failure rolls the whole transaction back, so none of this mapping's new places are kept.
    if (auto r = step_done(upsert, writer); !r) return fail(r.error());
    if (field.tokenizer == FieldMapping::Tokenizer::raw) {
      schema->raw_ids[field.name] = *raw_id;
      if (field.fast) schema->fast_ids.insert(*raw_id);
    } else {
      schema->fts_columns[field.name] = *column;
    }
  }
  NORVANE_CHECK(writer.exec("COMMIT"));
  schema->mapping = std::move(mapping);
  return std::shared_ptr<const IndexSchema>(std::move(schema));
}

}  // namespace norvane::search_engine
