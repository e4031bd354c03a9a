/*
 * Draws the form for a new download and, under it, a card for each job in `app.downloader`, the
 * last one in the vector on top. The typed address is trimmed and classified anew on every frame,
 * and that one result feeds the type row, the destination line and the start button, so what is
 * shown is what gets started. Words and colours come from constant tables indexed by the enum
 * value, with their order checked at compile time.
 */
#include "app/panels/downloads_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "app/ui/layout.hpp"
#include "app/ui/widgets.hpp"
#include "library/unicode_text.hpp"

namespace qf {

namespace {

// `kind` is there for the checks below, which compare it with the entry's position; drawing reads
// only `word`.
struct KindText {
  UrlKind::Kind kind;
  const char* word;
};
constexpr KindText kKindWords[] = {
    {UrlKind::Kind::Video, "Video"},
    {UrlKind::Kind::Playlist, "Playlist"},
    {UrlKind::Kind::Channel, "Channel"},
    {UrlKind::Kind::Other, "—"},
};
// The size check counts up to Other, so Other has to stay the last enumerator: a kind added before
// it stops the build until the table has its row, while one added after it would go unnoticed.
static_assert(std::size(kKindWords) == static_cast<std::size_t>(UrlKind::Kind::Other) + 1);
static_assert(kKindWords[static_cast<int>(UrlKind::Kind::Video)].kind == UrlKind::Kind::Video &&
              kKindWords[static_cast<int>(UrlKind::Kind::Playlist)].kind == UrlKind::Kind::Playlist &&
              kKindWords[static_cast<int>(UrlKind::Kind::Channel)].kind == UrlKind::Kind::Channel &&
              kKindWords[static_cast<int>(UrlKind::Kind::Other)].kind == UrlKind::Kind::Other);

struct StateLook {
  JobState state;
  Rgba colour;
};
constexpr StateLook kStateLooks[] = {
    {JobState::Running, {230, 200, 60, 255}},
    {JobState::Done, {110, 200, 110, 255}},
    {JobState::Failed, {220, 110, 110, 255}},
};
// Failed plays the same part here and must stay the last state, because draw_job_list indexes the
// table without a range check.
static_assert(std::size(kStateLooks) == static_cast<std::size_t>(JobState::Failed) + 1);
static_assert(kStateLooks[0].state == JobState::Running && kStateLooks[1].state == JobState::Done &&
              kStateLooks[2].state == JobState::Failed);

// Where the download would land; nothing for an address that names no video, playlist or channel.
std::string destination_text(const UrlKind& kind) {
  if (kind.kind == UrlKind::Kind::Other) return {};
  return "→ " + destination_label(kind);
}

void draw_url_kind_row(std::string_view word, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::label(ui, "Type:");
  ui::label(ui, word, ui::TextStyle::Body, ui::TextColour::Strong);
  ui::end_horizontal(ui);
}

void draw_jobs_header(Downloader& downloader, std::map<std::size_t, JobState>& job_states, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::heading(ui, "Jobs");
  const bool any_running = std::any_of(downloader.jobs.begin(), downloader.jobs.end(),
                                       [](const DownloadJob& j) { return j.state == JobState::Running; });
  // The button exists only while no job is running, so the erase below empties the whole list, and
  // clearing all of `job_states` matches it. Removing jobs without the map would leave states
  // behind for jobs that are gone.
  if (!downloader.jobs.empty() && !any_running && ui::button(ui, "Clear finished")) {
    std::erase_if(downloader.jobs, [](const DownloadJob& j) { return j.state != JobState::Running; });
    job_states.clear();
  }
  ui::end_horizontal(ui);
}

void draw_log_lines(const DownloadJob& job, UiContext& ui) {
  for (const std::string& line : job.log) ui::label(ui, line, ui::TextStyle::Monospace);
}

void draw_log_scroll_area(const DownloadJob& job, UiContext& ui) {
  // The height limit keeps one long output from pushing the other cards far down the panel.
  ui::begin_scroll_area(ui, "output_log", {.shrink = true, .max_height = 180.0f, .stick_to_bottom = true});
  draw_log_lines(job, ui);
  ui::end_scroll_area(ui);
}

void draw_job_status_row(const StateLook& look, const DownloadJob& job, UiContext& ui) {
  ui::begin_horizontal(ui);
  ui::label_rgb(ui, job_state_text(look.state), look.colour);
  ui::label(ui, job.label);
  ui::end_horizontal(ui);
}

void draw_job_card(const DownloadJob& job, const StateLook& look, UiContext& ui) {
  draw_job_status_row(look, job, ui);
  ui::label(ui, job.url, ui::TextStyle::Small, ui::TextColour::Weak);
  if (job.state == JobState::Running) ui::progress_bar(ui, job.progress);
  // Shows the latest output even while the log is folded. The first test must come before back(),
  // which is undefined on an empty log.
  if (!job.log.empty() && !job.log.back().empty()) ui::label(ui, job.log.back(), ui::TextStyle::Monospace);
  if (ui::collapsing(ui, "output log")) draw_log_scroll_area(job, ui);
}

void draw_job_list(const Downloader& downloader, UiContext& ui) {
  // Counts down with an unsigned index: three jobs are visited as 2, 1, 0, and with none the test
  // 0 > 0 fails at once. A test of i >= 0 would hold forever.
  for (std::size_t i = downloader.jobs.size(); i-- > 0;) {
    const DownloadJob& job = downloader.jobs[i];
    // Every card uses the same "output log" and "output_log" names, so the index is what keeps
    // their open and scroll states apart.
    const ui::IdScope scope(i);
    ui::begin_group_frame(ui);
    draw_job_card(job, kStateLooks[static_cast<std::size_t>(job.state)], ui);
    ui::end_group_frame(ui);
  }
}

}  // namespace

void draw_downloads_panel(LibraryApp& app, UiContext& ui) {
  ui::space(ui, 4.0f);
  ui::heading(ui, "New download");
  ui::label(ui, "Video, playlist, or channel URL:");
  ui::text_field(ui, "download_url", app.download_url, "https://www.youtube.com/…", 0.0f);
  // Only this copy is trimmed; the field keeps what the user typed, also after a download has
  // started.
  const std::string address(trim_unicode_space(app.download_url));
  const UrlKind kind = classify_url(address);
  const std::string destination = destination_text(kind);
  if (!address.empty()) {
    draw_url_kind_row(kKindWords[static_cast<std::size_t>(kind.kind)].word, ui);
    if (!destination.empty()) ui::label(ui, destination, ui::TextStyle::Small, ui::TextColour::Weak);
  }
  if (ui::button(ui, "⬇  Start download", !address.empty())) {
    // A fault is the text to show, and nothing is started then. Otherwise the trimmed address goes
    // out with the kind worked out above.
    if (const auto fault = download_address_fault(address)) {
      app.status = std::string(*fault);
    } else {
      start_download(app.downloader, address, kind);
      app.status = fmt::format("Downloading: {}", destination);
    }
  }
  ui::separator(ui);
  draw_jobs_header(app.downloader, app.job_states, ui);
  if (app.downloader.jobs.empty())
    ui::label(ui, "Nothing queued yet.", ui::TextStyle::Body, ui::TextColour::Weak);
  ui::begin_scroll_area(ui, "job_list");
  draw_job_list(app.downloader, ui);
  ui::end_scroll_area(ui);
}

}  // namespace qf
