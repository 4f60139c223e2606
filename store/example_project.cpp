/*
 * Finds the packaged example project and puts a copy of it into the installation folder.
 * CopyExampleProject checks for an existing target and then for the source, lets CopyTree fill a
 * hidden folder beside the target, and renames that folder last. A failed copy or rename removes
 * the hidden folder and returns an error that carries the system's reason.
 */
#include "store/example_project.h"

#include <filesystem>
#include <system_error>

#include "util/paths.h"

namespace nd::store {

namespace fs = std::filesystem;

std::string PackagedExampleFolder(const std::string& programFolder) {
#ifdef _WIN32
    return util::JoinPath(programFolder, "example.packaged");
#else
    // For /opt/nemadesk the two ".." steps reach the root, which gives
    // /usr/share/nemadesk/example. lexically_normal works on the text alone, so the folder need
    // not exist.
    const fs::path shared =
        util::PathFromUtf8(programFolder) / ".." / ".." / "usr" / "share" / "nemadesk";
    return util::PathToUtf8((shared / kExampleProject).lexically_normal());
#endif
}

namespace {

std::string Reason(const std::error_code& ec) {
    return ec.message();
}

// Copies the folder tree from -> to (to does not exist yet), files and folders only; the
// copies get the user's own permissions, not the package's read-only ones.
util::Status CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // The new folder gets default permissions, not those of the packaged one, so files can be
    // created in it even when the source is read-only.
    fs::create_directory(to, ec);
    if (ec) {
        return util::MakeError(util::PathToUtf8(to) + ": folder cannot be made (" + Reason(ec) +
                               ")");
    }
    fs::directory_iterator it(from, ec);
    if (ec) {
        return util::MakeError(util::PathToUtf8(from) + ": folder cannot be read (" + Reason(ec) +
                               ")");
    }
    for (const auto& entry : it) {
        const fs::path target = to / entry.path().filename();
        // status follows links, so a link to a file is copied as that file's content.
        const auto status = entry.status(ec);
        if (ec) {
            return util::MakeError(util::PathToUtf8(entry.path()) + ": cannot be read (" +
                                   Reason(ec) + ")");
        }
        if (fs::is_directory(status)) {
            if (auto copied = CopyTree(entry.path(), target); !copied) {
                return copied;
            }
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, ec);
            if (ec) {
                return util::MakeError(util::PathToUtf8(entry.path()) + ": cannot be copied to " +
                                       util::PathToUtf8(target) + " (" + Reason(ec) + ")");
            }
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, ec);
        }
    }
    return {};
}

} // namespace

util::Expected<ExampleCopy> CopyExampleProject(const std::string& packagedFolder,
                                               const std::string& installFolder) {
    std::error_code ec;
    const fs::path from = util::PathFromUtf8(packagedFolder);
    const fs::path install = util::PathFromUtf8(installFolder);
    const fs::path target = install / kExampleProject;
    // symlink_status looks at the link itself, so even a link that leads nowhere counts as
    // present.
    if (fs::exists(fs::symlink_status(target, ec))) {
        return ExampleCopy::AlreadyThere;
    }
    if (!fs::is_directory(from, ec)) {
        return ExampleCopy::NotPackaged;
    }
    // A hidden name, left over when an earlier copy was cut short, is started afresh.
    const fs::path partial = install / ".example.partial";
    // copy_file refuses a target that exists, so leftover files would make CopyTree fail. A
    // missing folder is no error for remove_all.
    fs::remove_all(partial, ec);
    if (auto copied = CopyTree(from, partial); !copied) {
        fs::remove_all(partial, ec);
        return util::MakeError("the example project was not copied: " + copied.error());
    }
    // Another nemadesk of the same user may have made "example" meanwhile: theirs stays.
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::remove_all(partial, ec);
        return ExampleCopy::AlreadyThere;
    }
    fs::rename(partial, target, ec);
    if (ec) {
        // A second error code, because remove_all would overwrite ec while the message below still
        // needs the reason the rename failed.
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        return util::MakeError("the example project was not copied: " + util::PathToUtf8(target) +
                               " cannot be made (" + Reason(ec) + ")");
    }
    return ExampleCopy::Copied;
}

} // namespace nd::store
