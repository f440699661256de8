#include "app/notes/NoteManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "Sealkit/FileOperations.h"
#include "Sealkit/SealkitFacade.h"
#include "app/library/RekeyingJournal.h"
#include "app/library/SaveFailures.h"
#include "app/notes/NoteReader.h"
#include "app/services/Alerts.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/Result.h"
#include "app/services/Settings.h"
#include "platform/AtomicWrite.h"
#include "platform/Dispatch.h"

namespace m2 {
namespace {

constexpr const char* couldNotSave = "Could not save Note file";
// The name the engine gives the sealed notes file made from a plain name.
constexpr const char* sealedExtension = ".m2p";

// The first note of the list with the note's id.
std::vector<NoteItemPtr>::iterator findById(std::vector<NoteItemPtr>& list,
                                            const NoteItemPtr& note) {
    return std::find_if(list.begin(), list.end(),
                        [&](const NoteItemPtr& item) { return item->id == note->id; });
}

// "<folder>/M2_SecureNotes.m2n damaged 2026-01-31 09.15.00.m2p" for
// "<folder>/M2_SecureNotes.m2n.m2p": still an encrypted notes file by its name, dated so the
// user knows which it was.
std::string datedName(const std::string& path, int attempt) {
    const std::filesystem::path file(path);
    std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H.%M.%S", &local);
    stem += std::string(" damaged ") + date;
    if (attempt > 0) {
        stem += " (" + std::to_string(attempt) + ")";
    }
    return (file.parent_path() / (stem + extension)).string();
}

// Moves the file to a dated name beside it; the new name, or empty when it stays.
std::string setAside(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = datedName(path, attempt);
        if (Morvane::FileOperations::placeWithoutReplacing(path, aside)) {
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// Seals the empty plain file at `path` under the logged-in password into a new notes file.
Result sealEmptyFile(const std::string& path) {
    const PasswordCredentials& credentials = PasswordCredentials::instance();
    const std::string hint = credentials.hint();
    // Never a scrambled name or a hidden extension, whatever the settings say: the notes file
    // must stay recognisable.
    Encryptor encryptor(credentials.password().view(), hint, false, false);
    return Result(encryptor.encryptFileOutcome(path, hint));
}

// Told after the save on its way has been prepared: a modal alert inside it would let the
// writer start another one.
void tellLater(std::string message, std::string details) {
    platform::Dispatch::main().async([message = std::move(message), details = std::move(details)] {
        warningAlert(message, details);
    });
}

// "M2_SecureNotes.m2n" for ".../M2_SecureNotes.m2n.m2p": what the names of the file's
// conflict copies start with.
std::string conflictCopyPrefix(const std::filesystem::path& notesFile) {
    std::string name = notesFile.filename().string();
    const std::string sealed = sealedExtension;
    if (name.size() > sealed.size() &&
        name.compare(name.size() - sealed.size(), sealed.size(), sealed) == 0) {
        name.resize(name.size() - sealed.size());
    }
    return name;
}

bool namesConflictCopy(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string lower = name.substr(prefix.size());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("conflict") != std::string::npos;
}

}  // namespace

NoteManager::NoteManager()
    : notesFileLocation(Settings::instance().NotesPath()),
      writer_(std::make_unique<CatalogueWriter>([this] { return notesFileLocation; }, "Note file",
                                                [this] { return prepareWrite(); })) {}

NoteManager::~NoteManager() = default;

CatalogueWriter::Prepared NoteManager::prepareWrite() {
    CatalogueWriter::Prepared prepared;
    // Lent to a re-keying, locked away, or a file whose notes were not read: held.
    if (rekeying_ || unloaded_ || !whyNotWritable().empty()) {
        return prepared;
    }
    takeLastWrite();
    mergeChangesMadeElsewhere();
    if (!whyNotWritable().empty()) {
        return prepared;
    }
    const PasswordCredentials& credentials = PasswordCredentials::instance();
    auto password =
        std::make_shared<const Secret>(fileKeySet_ ? filePassword_ : credentials.password());
    std::string hint = fileKeySet_ ? fileHint_ : credentials.hint();
    auto document = std::make_shared<const Secret>(NoteReader::document(notes));
    auto written = std::make_shared<Written>();
    written->notes = noteValues(notes);
    lastWrite_ = written;
    prepared.write = [password, hint = std::move(hint), document, written, expected = stamp_](
                         const std::filesystem::path& location, std::string& reason) {
        // Changed since it was merged above: merged again before the next try.
        if (expected && notesFileStamp(location) != expected) {
            reason =
                "Your notes file was changed by another program or computer while it was being "
                "saved; the changes are merged and saved in a moment";
            return false;
        }
        if (NoteReader::saveDocument(document->view(), location.string(), password->view(), hint)) {
            const std::lock_guard lock(written->mutex);
            written->stamp = notesFileStamp(location);
            written->done = true;
            return true;
        }
        reason = "Your notes file could not be replaced (" + whyNotReplaced(location) +
                 ", or the file may no longer open with your master password)";
        return false;
    };
    return prepared;
}

void NoteManager::takeLastWrite() {
    if (!lastWrite_) {
        return;
    }
    const std::shared_ptr<Written> written = std::exchange(lastWrite_, nullptr);
    const std::lock_guard lock(written->mutex);
    if (written->done) {
        stamp_ = written->stamp;
        base_ = std::move(written->notes);
    }
}

NoteReader::LoadOutcome NoteManager::loadUnderFileKey(const std::string& path) const {
    return fileKeySet_ ? NoteReader::loadOutcome(path, filePassword_.view(), fileHint_)
                       : NoteReader::loadOutcome(path);
}

void NoteManager::mergeChangesMadeElsewhere() {
    if (!stamp_) {
        return;  // never read here: nothing to judge a change by
    }
    const auto now = notesFileStamp(notesFileLocation);
    if (!now || now == stamp_) {
        return;  // the same, or gone or unreadable: the save fails and says why
    }
    NoteReader::LoadOutcome theirs = loadUnderFileKey(notesFileLocation);
    if (theirs.notOpened || theirs.damaged) {
        saveBesideUnreadableFile();
        return;
    }
    if (!theirs.notes && !theirs.empty) {
        return;  // not read this time: judged again at the next save
    }
    const std::vector<NoteItemPtr> read =
        theirs.notes ? std::move(*theirs.notes) : std::vector<NoteItemPtr>{};
    MergedNotes merged = mergeNotes(base_, notes, read, fromElsewhereMark);
    stamp_ = now;
    base_ = noteValues(read);
    if (!merged.changed) {
        return;
    }
    notes = std::move(merged.notes);
    rebuildIndex();
    reloadView();
    tellLater("Notes from another computer were merged",
              "Your notes file " + notesFileLocation +
                  " was changed by another program or computer. Its notes and yours were "
                  "merged; a note changed on both sides is kept twice, the other version "
                  "marked \"from another computer\".");
}

void NoteManager::saveBesideUnreadableFile() {
    const std::filesystem::path current(notesFileLocation);
    const std::string unreadable = notesFileLocation;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string plain = (current.parent_path() / conflictCopyPrefix(current)).string() +
                            " saved here" + (attempt > 0 ? " " + std::to_string(attempt) : "");
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(plain, ec)) ||
            std::filesystem::exists(std::filesystem::symlink_status(plain + sealedExtension, ec))) {
            continue;
        }
        // The notes stay in memory and unsaved when no new file can be made.
        if (!platform::writeFileAtomically(plain, "")) {
            return;
        }
        const Result sealed = sealEmptyFile(plain);
        if (!sealed.status) {
            std::filesystem::remove(plain, ec);
            return;
        }
        // Not setNotesFile: this runs while the writer prepares its save.
        adoptNotesFile(sealed.path);
        stamp_ = notesFileStamp(notesFileLocation);
        base_.clear();
        tellLater("Your notes were saved beside your notes file",
                  "Your notes file " + unreadable +
                      " was changed by another program or computer and no longer opens with "
                      "your master password. It is kept as it is; your notes are saved in " +
                      notesFileLocation + " from now on.");
        return;
    }
}

bool NoteManager::mergeConflictCopies() {
    const std::filesystem::path file(notesFileLocation);
    const std::string prefix = conflictCopyPrefix(file);
    std::vector<std::string> merged;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        if (name == file.filename().string() || !namesConflictCopy(name, prefix) ||
            !std::filesystem::is_regular_file(entry.symlink_status(statError))) {
            continue;
        }
        NoteReader::LoadOutcome copy = loadUnderFileKey(entry.path().string());
        if (!copy.notes) {
            continue;  // not ours to read: left as it is
        }
        // No common base is known: nothing counts as deleted, so nothing is lost.
        MergedNotes result = mergeNotes({}, notes, *copy.notes, fromElsewhereMark);
        if (result.changed) {
            notes = std::move(result.notes);
            merged.push_back(entry.path().string());
        }
    }
    if (merged.empty()) {
        return false;
    }
    std::string names;
    for (const auto& path : merged) {
        names += (names.empty() ? "" : ", ") + path;
    }
    tellLater("Notes from a conflict copy were merged",
              "A sync client left " + names +
                  " beside your notes file. Its notes were merged into yours; the copy is left "
                  "as it is for you to remove.");
    return true;
}

bool NoteManager::isSaved() const {
    return saved_ && !writer_->unsaved();
}

bool NoteManager::flushSave() {
    return writer_->flush() && isSaved();
}

void NoteManager::setup() {
    load();
}

bool NoteManager::hasBeenSetup() const {
    std::error_code ec;
    return !notesFileLocation.empty() &&
           std::filesystem::exists(std::filesystem::symlink_status(notesFileLocation, ec));
}

std::int64_t NoteManager::sections() const {
    return showSections ? sectionsInternal : 1;
}

bool NoteManager::createNotesFile(const std::string& path) {
    if (const auto written = platform::writeFileAtomically(path, ""); !written) {
        std::printf("%s\n", written.message.c_str());
        return false;
    }
    // The damaged file in the new file's place goes aside, never under it.
    std::string aside;
    if (fileUnreadable_ && path + sealedExtension == notesFileLocation) {
        aside = setAside(notesFileLocation);
        if (aside.empty()) {
            std::printf("Could not set the damaged notes file %s aside\n",
                        notesFileLocation.c_str());
            std::error_code ec;
            std::filesystem::remove(path, ec);
            return false;
        }
    }
    const Result result = sealEmptyFile(path);
    if (result.status) {
        setNotesFile(result.path);
        return true;
    }
    if (!aside.empty() &&
        !Morvane::FileOperations::placeWithoutReplacing(aside, notesFileLocation)) {
        std::printf("The damaged notes file is kept as %s\n", aside.c_str());
    }
    warningAlert(couldNotSave);
    std::error_code ec;
    std::filesystem::remove(path, ec);  // the empty plain file, so nothing looks set up
    return false;
}

void NoteManager::setNotesFile(const std::string& path) {
    // A pending save belongs to the file the list came from.
    if (writer_->unsaved()) {
        (void)writer_->flush();
    }
    adoptNotesFile(path);
}

void NoteManager::adoptNotesFile(const std::string& path) {
    notesFileLocation = path;
    Settings::instance().setNotesPath(path);
    fileUnreadable_ = false;  // another file: judged again when it is loaded
    notOpened_ = false;
    stamp_.reset();
    base_.clear();
    loggedInPasswordFollows();
}

void NoteManager::loggedInPasswordFollows() {
    fileKeySet_ = false;
    filePassword_.clear();
    fileHint_.clear();
}

void NoteManager::rekeyingStarts() {
    // A pending save lands under the old key before the file is lent; one that cannot is
    // held, and made once the file comes back.
    const bool pending = writer_->unsaved() && !writer_->flush();
    writer_->drop();
    rekeying_ = true;
    heldSave_ = pending;
    if (pending) {
        saved_ = false;
    }
}

void NoteManager::rekeyingEnded(bool rekeyed, std::string_view password, const std::string& hint) {
    rekeying_ = false;
    (void)rekeyed;  // the password says which: an old one is kept until the change finishes
    if (!password.empty()) {
        fileKeySet_ = true;
        filePassword_ = Secret(password);
        fileHint_ = hint;
    }
    if (notOpened_ || fileUnreadable_) {
        heldSave_ = false;
        load();  // as when a stopped change is finished: the notes are readable now
        return;
    }
    if (heldSave_) {
        heldSave_ = false;
        save();
    }
}

std::string NoteManager::whyNotWritable() const {
    if (rekeying_ && (notOpened_ || fileUnreadable_)) {
        return "Your notes are being moved to your current master password. Try again in a "
               "moment; what you wrote stays in the editor.";
    }
    if (fileUnreadable_) {
        return "Your notes file is damaged. It is kept as it is, so nothing can be saved to "
               "it; what you wrote stays in the editor.";
    }
    if (!notOpened_) {
        return {};
    }
    if (underUnfinishedChange()) {
        return "Your notes are still under your previous master password. Finish the change "
               "of your master password first; what you wrote stays in the editor.";
    }
    return "Your notes file does not open with your current master password, so nothing can "
           "be saved to it; what you wrote stays in the editor.";
}

bool NoteManager::underUnfinishedChange() const {
    if (!notOpened_) {
        return false;
    }
    const auto journal = readKeptJournal(rekeyingJournalPath());
    return journal && !journal->notesPath.empty() && journal->notesPath == notesFileLocation;
}

bool NoteManager::refuseUnwritable() const {
    const std::string why = whyNotWritable();
    if (why.empty()) {
        return false;
    }
    warningAlert(couldNotSave, why);
    return true;
}

void NoteManager::unload() {
    if (!isSaved()) {
        save();
        (void)writer_->flush();
    }
    if (!isSaved()) {
        heldUnsaved_ = notes;
    }
    writer_->drop();  // what failed is held here now, for the next log-on
    takeLastWrite();
    base_.clear();  // nothing decrypted stays; a change found later merges with nothing lost
    heldElsewhere_.assign(notes.begin(), notes.end());
    unloaded_ = true;
    unloadedGeneration_ = PasswordCredentials::masterPasswordGeneration();
    loggedInPasswordFollows();  // the next log-on brings the password the file opens with
    notes.clear();
    saved_ = true;
    rebuildIndex();
    reloadView();
}

void NoteManager::load() {
    if (unloaded_) {
        unloaded_ = false;
        writer_->drop();  // a save asked for while locked away wrote nothing of this list
        if (PasswordCredentials::masterPasswordGeneration() != unloadedGeneration_) {
            heldElsewhere_.clear();  // another master password: nothing of it comes back
        } else if (!heldUnsaved_.empty()) {
            notes = std::move(heldUnsaved_);
            saved_ = false;
            rebuildIndex();
            reloadView();  // shown again even when the retried save below fails
        }
        heldUnsaved_.clear();
    }
    if (!hasBeenSetup() || rekeying_) {
        return;  // nothing there, or lent to a re-keying that loads it when done
    }
    if (!isSaved()) {
        save();
        if (!flushSave()) {
            return;  // the list in memory is newer than the file
        }
    }
    takeLastWrite();  // what is read now is newer than any earlier write
    const auto stamp = notesFileStamp(notesFileLocation);
    NoteReader::LoadOutcome loaded = loadUnderFileKey(notesFileLocation);
    notOpened_ = loaded.notOpened;
    if (loaded.damaged) {
        fileUnreadable_ = true;
    }
    if (loaded.empty) {
        stamp_ = stamp;  // a new file: what it holds later was written by someone
        base_.clear();
    }
    if (!loaded.notes) {
        if (loaded.empty && mergeConflictCopies()) {
            rebuildIndex();
            reloadView();
            save();
        }
        return;
    }
    fileUnreadable_ = false;
    stamp_ = stamp;
    base_ = noteValues(*loaded.notes);
    notes = keepHeldObjects(std::move(*loaded.notes));
    heldElsewhere_.clear();
    const bool merged = mergeConflictCopies();
    rebuildIndex();
    reloadView();
    if (merged) {
        save();
    }
}

void NoteManager::save() {
    if (rekeying_) {
        heldSave_ = true;  // made when the re-keying hands the file back
        saved_ = false;
        return;
    }
    // A file whose notes were not read may still hold them: never replace it.
    if (refuseUnwritable()) {
        saved_ = false;
        return;
    }
    saved_ = true;
    writer_->request();
}

NoteItemPtr NoteManager::sectionNote(const platform::IndexPath& indexPath) const {
    const std::vector<NoteItemPtr>* list = &notes;
    if (showSections) {
        const auto key = sectionKeys.find(static_cast<std::int64_t>(indexPath.section));
        if (key == sectionKeys.end()) {
            return nullptr;
        }
        const auto found = notes2.find(key->second);
        if (found == notes2.end()) {
            return nullptr;
        }
        list = &found->second;
    }
    return indexPath.item < list->size() ? (*list)[indexPath.item] : nullptr;
}

std::int64_t NoteManager::numberOfItemsInSection(std::int64_t section) const {
    if (!showSections) {
        return static_cast<std::int64_t>(notes.size());
    }
    const auto key = sectionKeys.find(section);
    if (key == sectionKeys.end()) {
        return 0;
    }
    const auto found = notes2.find(key->second);
    return found == notes2.end() ? 0 : static_cast<std::int64_t>(found->second.size());
}

bool NoteManager::newNote(const NoteItemPtr& note) {
    if (refuseUnwritable()) {
        return false;
    }
    notes.push_back(note);
    addToIndex(note);
    save();
    return true;
}

bool NoteManager::deleteNote(const NoteItemPtr& noteRef) {
    // The caller may pass an element of the list this erases from.
    const NoteItemPtr note = noteRef;
    bool foundInIndex = false;
    if (const auto list = notes2.find(note->category.asString()); list != notes2.end()) {
        if (const auto it = findById(list->second, note); it != list->second.end()) {
            list->second.erase(it);
            foundInIndex = true;
        }
    }
    const auto it = findById(notes, note);
    if (it == notes.end()) {
        return false;
    }
    notes.erase(it);
    deletedIds_.insert(note->id);
    if (foundInIndex) {
        save();
    }
    return true;
}

bool NoteManager::updateNote(const NoteItemPtr& note) {
    if (refuseUnwritable()) {
        return false;
    }
    if (findById(notes, note) == notes.end()) {
        if (deletedIds_.count(note->id) != 0) {
            return true;  // deleted by the user while its editor was open: it stays deleted
        }
        if (!yesNoAlert("This note is no longer in your notes file",
                        "Keep the text you wrote as a new note?", DefaultAnswer::yes)) {
            return true;
        }
        // A new identity, so the old note's tile and any later copy of it stay apart.
        auto kept = std::make_shared<NoteItem>();
        kept->label = note->label;
        kept->content = note->content;
        kept->category = note->category;
        notes.push_back(kept);
    }
    rebuildIndex();
    save();
    reloadView();
    return true;
}

void NoteManager::deleteSelectedNoteItems() {
    const platform::IndexPathSet selection =
        notesView ? notesView->selectionIndexPaths() : platform::IndexPathSet{};
    if (selection.empty()) {
        warningAlert("Please select a note to delete");
        return;
    }
    if (!yesNoAlert("Are you sure you would like to delete the selected notes?", "")) {
        return;
    }
    // Positions shift as notes go, so every note is found before the first is deleted.
    std::vector<NoteItemPtr> selected;
    for (const auto& indexPath : selection) {
        if (NoteItemPtr note = sectionNote(indexPath)) {
            selected.push_back(std::move(note));
        }
    }
    for (const auto& note : selected) {
        deleteNoteItem(note);
    }
}

void NoteManager::deleteNoteItem(const NoteItemPtr& note) {
    if (!deleteNote(note)) {
        warningAlert("Could note remove note");
        return;
    }
    reloadView();
}

std::vector<NoteItemPtr> NoteManager::keepHeldObjects(std::vector<NoteItemPtr> loaded) const {
    std::map<std::string, NoteItemPtr> held;
    for (const auto& note : notes) {
        held.try_emplace(note->id, note);
    }
    for (const auto& weak : heldElsewhere_) {
        if (NoteItemPtr note = weak.lock()) {
            held.try_emplace(note->id, std::move(note));
        }
    }
    for (auto& note : loaded) {
        const auto found = held.find(note->id);
        if (found == held.end()) {
            continue;
        }
        NoteItemPtr kept = found->second;
        held.erase(found);  // one object stands for one note of the file
        kept->label = std::move(note->label);
        kept->content = std::move(note->content);
        kept->category = note->category;
        note = std::move(kept);
    }
    return loaded;
}

void NoteManager::addToIndex(const NoteItemPtr& note) {
    const std::string name = note->category.asString();
    auto [list, isNew] = notes2.try_emplace(name);
    if (isNew) {
        sectionKeys[static_cast<std::int64_t>(sectionKeys.size())] = name;
        ++sectionsInternal;
    }
    list->second.push_back(note);
}

void NoteManager::rebuildIndex() {
    notes2.clear();
    sectionKeys.clear();
    sectionsInternal = 0;
    // One look-up by name per category, not per note: the whole list is indexed at each load.
    std::array<std::vector<NoteItemPtr>*, NoteCategory::Category::allCases.size()> lists{};
    for (const auto& note : notes) {
        const auto raw = static_cast<std::size_t>(note->category.rawValue());
        if (raw >= lists.size()) {
            addToIndex(note);
            continue;
        }
        if (lists[raw] == nullptr) {
            addToIndex(note);
            lists[raw] = &notes2[note->category.asString()];
            continue;
        }
        lists[raw]->push_back(note);
    }
}

void NoteManager::reloadView() const {
    if (notesView) {
        notesView->reloadData();
    }
}

}  // namespace m2
