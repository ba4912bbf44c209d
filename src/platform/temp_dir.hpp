#pragma once
// The system temporary folder of this program: a private folder ${TMPDIR:-/tmp}/vextrel-<uid>,
// mode 0700, owned by the user and never a link. Start-up creates it and exports it as TMPDIR
// before any thread starts, so every child inherits it; a child of ours reuses it.
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::platform {

// Creates (or checks and reuses) the private folder and exports TMPDIR. Answers its path.
[[nodiscard]] Result<std::string> ensure_private_temp_dir();
// The folder ensure_private_temp_dir made, else $TMPDIR, else /tmp.
std::string temp_dir();

// Name prefixes of what the program leaves in the private folder while it runs: results and
// staged inputs ("stage-temp-", Pandoc media folders among them), helper folders
// ("vxl-helper-"), files being written beside their destination (".vextrel-"), the output
// folders of LibreOffice runs ("vextrel-libreoffice-profile-", once also their profiles), the
// picture filters of Pandoc runs ("vextrel-pandoc-"), each tool run's own temporary folder
// ("vextrel-run-") and, from runs before those folders, Pandoc's PDF folders ("tex2pdf.").
// The LibreOffice profiles the program keeps warm ("vextrel-office-profile-") are not among
// them: a later start takes them up again, unless a run held one when its program ended
// (is_abandoned_office_profile).
inline constexpr std::string_view kStaleTempPrefixes[] = {
    "stage-temp-",     "vxl-helper-",  ".vextrel-", "vextrel-libreoffice-profile-",
    "vextrel-pandoc-", "vextrel-run-", "tex2pdf."};

// The media socket of a process that has ended: "media-<pid>.sock" with no process <pid>.
bool is_stale_media_socket(std::string_view name);
// LibreOffice's own temporary folder (or file) of a process that has ended: "lu", the
// process id of the office, a few letters and digits, ".tmp" (as in "lu7093a8h3.tmp"). The
// name does not say where the id ends, so it is kept while any process whose id begins it
// is a running office.
bool is_stale_office_temp(std::string_view name);

// The kept LibreOffice profiles, and the mark a profile holds while it is lent to a run: the
// decimal id of the process that lent it.
inline constexpr std::string_view kOfficeProfilePrefix = "vextrel-office-profile-";
inline constexpr std::string_view kOfficeLentMark = ".vextrel-lent";

// A kept LibreOffice profile ("vextrel-office-profile-<n>" in `folder`) that a run still held
// when it ended: its lent mark names a process that has ended (or none, from an older build).
bool is_abandoned_office_profile(const std::string& folder, std::string_view name);

// Removes what an earlier run that ended without cleaning up (SIGTERM, kill -9, a crash) left
// directly in `folder`: entries whose names begin with one of kStaleTempPrefixes, and media
// sockets, office temporary folders and held office profiles of ended processes, that belong
// to this user; folders with their content, links as links (never what they lead to). Call only while holding the
// instance lock, so no running instance owns them. Answers how many entries it removed.
std::size_t remove_stale_temp_entries(const std::string& folder);

}  // namespace vxl::platform
