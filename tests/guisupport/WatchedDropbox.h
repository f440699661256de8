#pragma once

// A first run of the real program over the settings and catalogue of an earlier run that
// watched a Dropbox folder. Include only from *_x11_test.cpp files.

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <filesystem>
#include <optional>
#include <string>

#include "app/library/CloudManager.h"
#include "app/library/CloudType.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/services/Settings.h"
#include "guisupport/X11Program.h"
#include "platform/Paths.h"
#include "support/TestFiles.h"

namespace m2::test {

// Seeds the earlier run: Dropbox at home/Dropbox holding `first` (no folder at all when
// empty), watched, its node selected; then starts the program and completes the first-run
// setup. The main window's id, 0 when a step did not come.
inline unsigned long startOverWatchedDropbox(X11Program& program, const std::string& title,
                                             const std::string& first) {
    const std::filesystem::path dropbox = program.home() / "Dropbox";
    if (!first.empty()) {
        std::filesystem::create_directories(dropbox);
        writeFile(dropbox / first, first);
    }
    qputenv("M2_DOCUMENTS_DIR", QByteArray::fromStdString(program.documents().string()));
    platform::setDocumentsFolderOverride(program.documents());
    Settings::instance().setDropboxIncluded(true);
    Settings::instance().setDropboxPath(dropbox.string());
    Settings::instance().setMonitorCloudFolders(true);
    {
        LibraryManager seed;
        seed.folderManager.initItems();
        CloudManager cloud(seed);
        (void)cloud.addCloudProvider(CloudType::DropBox, dropbox.string());
        const auto provider = seed.folderManager.find(CloudType(CloudType::DropBox).id());
        if (const auto root = seed.folderManager.getCloudRoot()) {
            root->expanded = true;
        }
        provider->selected = true;
        seed.folderManager.setCurrent(provider);
        seed.save();
    }
    platform::setDocumentsFolderOverride(std::nullopt);
    return program.startFirstRun(title);
}

// Whether the notice under the folder tree ("Watching your cloud folders", or what is missing
// or unwatched) shows: pixels of its band unlike the band's edge. It comes once the refresh
// at log-on has ended.
inline bool watchingShown(const QImage& shot) {
    const QRect band(20, shot.height() - 28, 200, 20);
    const QRgb background = shot.pixel(band.left() - 15, band.center().y());
    int text = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            text += shot.pixel(x, y) != background ? 1 : 0;
        }
    }
    return text > 30;
}

}  // namespace m2::test
