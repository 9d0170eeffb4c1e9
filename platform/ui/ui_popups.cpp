// The popup service: every popup of the layer goes through Ask, which shows
// its dialog unless the interceptor (the test harness) answers it first.
#include "platform/ui/ui_internal.h"
#include "platform/ui/file_select_listed.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <type_traits>
#include <filesystem>
#include <memory>

namespace ui_detail {
namespace {

// What a popup asks.
struct Request {
    PopupKind kind;
    std::string title;
    std::string text;
    // Prompt: length limit; file: mode, filter, directory; generic: buttons.
    int maxLength = -1;
    int mode = VAL_LOAD_BUTTON;
    std::string filter, directory, spec;
    std::vector<std::string> buttons;
    int colour = 0;
    bool (*listed)(const char* path) = nullptr; // file: the files the dialog lists, null all
};

Request MakeRequest(PopupKind kind, const char* title, const char* text)
{
    Request r;
    r.kind = kind;
    r.title = title != nullptr ? title : "";
    r.text = text != nullptr ? text : "";
    return r;
}

bool modelessMessages = false; // SetMessagePopupsModeless; user-interface thread only

int FileResult(const std::string& path, int mode)
{
    if (path.empty())
        return VAL_NO_FILE_SELECTED;
    std::error_code ec;
    if (mode == VAL_SAVE_BUTTON && !std::filesystem::exists(path, ec))
        return VAL_NEW_FILE_SELECTED;
    return VAL_EXISTING_FILE_SELECTED;
}

// The extension of a save dialog's file kind when the kind is one pattern
// ("*.gra": "gra"), else empty.
std::string SpecExtension(const std::string& spec)
{
    if (spec.size() < 3 || spec.compare(0, 2, "*.") != 0 || spec.find_first_of("*?;", 2) != std::string::npos)
        return {};
    return spec.substr(2);
}

// A name typed without an extension in a save dialog whose file kind is one
// pattern ("*.gra") takes that kind's extension, so that the program's own
// Load, which lists only that kind, finds the file again.
std::string WithSpecExtension(const std::string& path, const std::string& spec)
{
    const std::string extension = SpecExtension(spec);
    const std::filesystem::path p(path);
    if (extension.empty() || p.filename().empty() || p.has_extension())
        return path;
    return path + "." + extension;
}

// Set by SetToolkitLanguage on the user-interface thread; read when a file
// dialog is made.
std::atomic<bool> russianToolkit{false};

// The toolkit's translation has no "all files" choice, so the layer keeps
// its own, in the language the toolkit speaks.
QString AllFilesChoice()
{
    return russianToolkit.load() ? QStringLiteral("Все файлы (*)") : QStringLiteral("All files (*)");
}

QString QtFilter(const std::string& filter)
{
    if (filter.empty())
        return AllFilesChoice();
    QString patterns = Q(filter);
    patterns.replace(';', ' ');
    return patterns + ";;" + AllFilesChoice();
}

// The file dialog's rows that `listed` accepts, and every folder.
class ListedFiles : public QSortFilterProxyModel {
public:
    ListedFiles(bool (*listed)(const char*), QObject* parent) : QSortFilterProxyModel(parent), listed_(listed) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || listed_(files->filePath(index).toUtf8().constData());
    }

private:
    bool (*listed_)(const char*);
};

// The names in `directory` that a listing dialog shows with its first
// filter: the regular files matching one of its patterns that `listed`
// accepts, sorted.
std::string ListedNames(const Request& r)
{
    std::vector<std::string> names;
    std::error_code error;
    // A dialog without a start directory starts in the working directory.
    const std::filesystem::path directory = r.directory.empty() ? std::filesystem::current_path(error) : std::filesystem::path(r.directory);
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (!entry.is_regular_file(error))
            continue;
        const std::string name = entry.path().filename().string();
        bool matches = r.filter.empty();
        std::string_view patterns = r.filter;
        while (!matches && !patterns.empty()) {
            const std::string pattern(patterns.substr(0, patterns.find(';')));
            matches = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
            patterns.remove_prefix(std::min(patterns.size(), pattern.size() + 1));
        }
        if (matches && r.listed(entry.path().c_str()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "\n") + name;
    return text;
}

// The window a popup's window belongs to, so that the window system keeps
// the popup in front of it: the popup panel in front, the window the user
// works in, else the main window. Until the window system has activated the
// main window no window is active; a box of its own made then can end up
// behind the main window as that is activated, and nobody sees it.
QWidget* DialogParent()
{
    const auto shown = [](QWidget* w) { return w != nullptr && w->isVisible() ? w : nullptr; };
    if (!S().popups.empty())
        if (Panel* p = FindPanel(S().popups.back()); p != nullptr && shown(p->window) != nullptr)
            return p->window;
    if (QWidget* active = shown(QApplication::activeWindow()); active != nullptr)
        return active;
    return MainWindow(nullptr);
}

// A message box sizes itself to its text and allows its title only a
// little room, so a long title over a short question ("Выберите имя файла"
// over "... уже существует") is cut in the window manager's title bar. A row
// as wide as the title bar needs keeps the box that wide; the box takes its
// size from its layout as it is shown, so the row goes in just before.
void MakeRoomForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr || box.property("velmoraTitleRoom").toBool()) return;
    box.setProperty("velmoraTitleRoom", true);
    const int width = std::min(TitleBarWidth(box.windowTitle()), ScreenArea().width() * 9 / 10);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
}

// The toolkit's file dialog asks its own questions (whether to replace a
// file) in message boxes of its own, titled as the dialog: each gets room
// for its title as it is shown.
class TitleRoomForQuestions : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* box = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child()))
                box->installEventFilter(this);
        } else if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) MakeRoomForTitle(*box);
        }
        return false;
    }
};

// A dialog of the popup service, put in its place by the one placement rule
// of the layer. Message boxes settle their size only as they are shown, so
// the place is taken then.
template <class Dialog>
class Placed : public Dialog {
public:
    using Dialog::Dialog;

protected:
    void showEvent(QShowEvent* e) override
    {
        if constexpr (std::is_base_of_v<QMessageBox, Dialog>) MakeRoomForTitle(*this);
        Dialog::showEvent(e);
        PlaceWindow(*this, false);
    }
};

// A popup asked for without a title shows none: the window system would
// put the program's name in an empty one.
QString TitleOf(const std::string& title)
{
    return title.empty() ? QStringLiteral(" ") : Q(title);
}

// The toolkit's file dialog opens small, so its Russian column titles and
// the dates and sizes under them come cut: it opens larger, the columns
// after the names as wide as what they show, the places list wide enough
// for its names.
void GiveFileDialogRoom(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(dialog.size().expandedTo(QSize(980, 560)));
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({200, 780});
}

} // namespace

int TitleBarWidth(const QString& title)
{
    QFont face = QApplication::font();
    face.setBold(true);
    // The window's icon and its three buttons, with the gaps a frame keeps.
    constexpr int IconAndButtons = 130;
    return QFontMetrics(face).horizontalAdvance(title) + IconAndButtons;
}

// The prompt's window: its text, the line typed into, OK and Cancel.
QLineEdit* BuildPromptDialog(QDialog& dialog, const std::string& title, const std::string& text, int maxLength)
{
    dialog.setWindowTitle(TitleOf(title));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(Q(text)));
    auto* edit = new QLineEdit();
    if (maxLength >= 0)
        edit->setMaxLength(maxLength);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return edit;
}

// A message box grows with its text; a text taller than most of the
// screen goes into a scrolled, read-only text area instead, so the box
// and its OK button stay on the screen.
std::unique_ptr<QDialog> NewMessageDialog(const std::string& title, const std::string& text, QWidget* parent)
{
    const QRect area = ScreenArea();
    const QString body = Q(text);
    const QFontMetrics metrics(QApplication::font());
    const int widest = area.width() * 9 / 10;
    const QRect needed = metrics.boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap, body);
    if (needed.height() <= area.height() / 2)
        return std::make_unique<Placed<QMessageBox>>(QMessageBox::Information, TitleOf(title), body, QMessageBox::Ok,
                                                     parent);
    auto dialog = std::make_unique<Placed<QDialog>>(parent);
    dialog->setWindowTitle(TitleOf(title));
    auto* layout = new QVBoxLayout(dialog.get());
    auto* view = new QPlainTextEdit(body);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    layout->addWidget(buttons);
    // Room for the frame and the button row below the text area.
    const int width = std::min(needed.width() + 4 * metrics.averageCharWidth() + 60, widest);
    dialog->resize(width, area.height() * 3 / 4);
    return dialog;
}

std::unique_ptr<QFileDialog> NewFileDialog(PopupKind kind, const std::string& title, const std::string& directory,
                                           const std::string& spec, const std::string& filter, int mode,
                                           QWidget* parent)
{
    if (kind == PopupKind::DirSelect) {
        auto dialog = std::make_unique<Placed<QFileDialog>>(parent, TitleOf(title), Q(directory));
        GiveFileDialogRoom(*dialog);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        return dialog;
    }
    const QString start = Q((std::filesystem::path(directory) / spec).string());
    auto dialog = std::make_unique<Placed<QFileDialog>>(parent, TitleOf(title), start, QtFilter(filter));
    GiveFileDialogRoom(*dialog);
    dialog->installEventFilter(new TitleRoomForQuestions(dialog.get()));
    if (mode == VAL_SAVE_BUTTON) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // The dialog asks before replacing a file, and must ask about the
        // name the file will really have.
        if (const std::string extension = SpecExtension(spec); !extension.empty())
            dialog->setDefaultSuffix(Q(extension));
    } else
        dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
}

namespace {

// Shows the dialog of a request and returns what the person answered.
PopupAnswer ShowDialog(const Request& r)
{
    PopupAnswer a;
    QWidget* parent = DialogParent();
    switch (r.kind) {
    case PopupKind::Message: {
        NewMessageDialog(r.title, r.text, parent)->exec();
        break;
    }
    case PopupKind::Confirm: {
        Placed<QMessageBox> box(QMessageBox::Question, TitleOf(r.title), Q(r.text), QMessageBox::Yes | QMessageBox::No,
                                parent);
        a.result = box.exec() == QMessageBox::Yes ? 1 : 0;
        break;
    }
    case PopupKind::Prompt: {
        Placed<QDialog> dialog(parent);
        QLineEdit* edit = BuildPromptDialog(dialog, r.title, r.text, r.maxLength);
        if (dialog.exec() == QDialog::Accepted)
            a.text = U(edit->text());
        else
            a.result = -1;
        break;
    }
    case PopupKind::FileSelect:
    case PopupKind::DirSelect: {
        const std::unique_ptr<QFileDialog> dialog =
            NewFileDialog(r.kind, r.title, r.directory, r.spec, r.filter, r.mode, parent);
        if (r.kind == PopupKind::FileSelect && r.listed != nullptr) {
            // Only the toolkit's own dialog takes a filtering model.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setProxyModel(new ListedFiles(r.listed, dialog.get()));
        }
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            a.text = U(dialog->selectedFiles().constFirst());
        break;
    }
    case PopupKind::Color: {
        Placed<QColorDialog> dialog(ToQColor(r.colour), parent);
        dialog.setWindowTitle(TitleOf(r.title));
        a.result = dialog.exec() == QDialog::Accepted ? FromQColor(dialog.selectedColor()) : -1;
        break;
    }
    case PopupKind::Generic: {
        Placed<QMessageBox> box(parent);
        box.setWindowTitle(TitleOf(r.title));
        box.setText(Q(r.text));
        std::vector<QPushButton*> made;
        for (const std::string& b : r.buttons)
            made.push_back(b.empty() ? nullptr : box.addButton(ButtonText(b), QMessageBox::AcceptRole));
        box.exec();
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i] != nullptr && box.clickedButton() == made[i])
                a.result = static_cast<int>(i) + 1;
        break;
    }
    }
    return a;
}

// A popup whose answer nobody waits for, shown in front of the main window
// without holding it back; it goes when it is closed.
void ShowModeless(const Request& r)
{
    PopupAnswer ignored;
    if (RoutePopup(r.kind, r.title, r.text, false, &ignored) != PopupRoute::ShowDialog)
        return;
    QWidget* owner = MainWindow(nullptr);
    std::unique_ptr<QDialog> box = NewMessageDialog(r.title, r.text, owner);
    // Without a main window shown yet the box stays a dialog window of its
    // own: a tool window belongs in front of a window that is there.
    if (owner != nullptr)
        box->setWindowFlags((box->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box.get(), &QDialog::finished, box.get(), &QWidget::close);
    // Boxes shown after this one are placed clear of it.
    auto& standing = S().standingMessages;
    const auto gone = [](const QPointer<QWidget>& b) { return b.isNull(); };
    standing.erase(std::remove_if(standing.begin(), standing.end(), gone), standing.end());
    standing.emplace_back(box.get());
    box.release()->show();
}

// The one way to a popup. On the user-interface thread it returns the
// answer; from a worker it posts the popup and returns "cancelled" at once.
bool Ask(const Request& r, PopupAnswer* a)
{
    if (!EnsureApplication())
        return false;
    if (!OnUiThread()) {
        PostToUi([r] {
            ShowModeless(r);
            return 0;
        });
        return false;
    }
    if (modelessMessages && r.kind == PopupKind::Message) {
        ShowModeless(r);
        return true;
    }
    switch (RoutePopup(r.kind, r.title, r.text, true, a)) {
    case PopupRoute::Answered: return true;
    case PopupRoute::Cancelled: return false;
    case PopupRoute::ShowDialog: break;
    }
    *a = ShowDialog(r);
    return true;
}

// A name completed here with its kind's extension was not the one the
// dialog asked about: an existing file of the completed name is asked
// about as the dialog would have, in the toolkit's words and language.
bool MayReplace(const std::string& title, const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return true;
    const QString question =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .arg(Q(std::filesystem::path(path).filename().string()));
    Request r = MakeRequest(PopupKind::Confirm, title.c_str(), U(question).c_str());
    PopupAnswer a;
    return Ask(r, &a) && a.result == 1;
}

} // namespace

bool OffscreenPlatform() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

} // namespace ui_detail

using namespace ui_detail;

int SetToolkitLanguage(const char* language)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    // One translator for the toolkit's own texts, installed while Russian is
    // chosen; the dialogs made afterwards take their texts from it.
    static QTranslator* russian = nullptr;
    const bool wantRussian = language != nullptr && std::string_view(language) == "ru";
    russianToolkit.store(wantRussian);
    if (!wantRussian) {
        if (russian != nullptr) QCoreApplication::removeTranslator(russian);
        return 0;
    }
    if (russian == nullptr) {
        auto* t = new QTranslator(QCoreApplication::instance());
        if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete t;
            return UIE_RESOURCE_NOT_FOUND;
        }
        russian = t;
    }
    QCoreApplication::installTranslator(russian);
    return 0;
}

void SetMessagePopupsModeless(int on)
{
    if (EnsureApplication()) PostToUi([on] {
            modelessMessages = on != 0;
            return 0;
        });
}

int MessagePopup(const char* title, const char* message)
{
    PopupAnswer a;
    Ask(MakeRequest(PopupKind::Message, title, message), &a);
    return 0;
}

int ConfirmPopup(const char* title, const char* message)
{
    PopupAnswer a;
    return Ask(MakeRequest(PopupKind::Confirm, title, message), &a) && a.result == 1 ? 1
                                                                                                               : 0;
}

int PromptPopup(const char* title, const char* message, char* response, int maxLength, std::size_t responseSize)
{
    Request r = MakeRequest(PopupKind::Prompt, title, message);
    r.maxLength = maxLength;
    PopupAnswer a;
    if (!Ask(r, &a) || a.result < 0)
        return -1;
    // The length limit counts characters, the buffer bytes.
    QString text = Q(a.text);
    if (maxLength >= 0 && text.size() > maxLength)
        text.truncate(maxLength);
    std::string bytes = U(text);
    if (response != nullptr && responseSize > 0) {
        while (bytes.size() > responseSize - 1) {
            text.chop(1);
            bytes = U(text);
        }
        bytes.copy(response, bytes.size());
        response[bytes.size()] = '\0';
    }
    return 0;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* filter, const char* title,
                    int mode, std::string* path)
{
    Request r = MakeRequest(PopupKind::FileSelect, title, defaultFileSpec);
    r.mode = mode;
    r.filter = filter ? filter : "";
    r.directory = defaultDirectory ? defaultDirectory : "";
    r.spec = defaultFileSpec ? defaultFileSpec : "";
    for (;;) {
        PopupAnswer a;
        if (!Ask(r, &a) || a.text.empty())
            return VAL_NO_FILE_SELECTED;
        std::string chosen = a.text;
        if (mode == VAL_SAVE_BUTTON) {
            chosen = WithSpecExtension(a.text, r.spec);
            // Back to the dialog, where the name was typed, as the dialog's
            // own question does.
            if (chosen != a.text && !MayReplace(r.title, chosen)) {
                r.directory = std::filesystem::path(chosen).parent_path().string();
                continue;
            }
        }
        if (path != nullptr)
            *path = chosen;
        return FileResult(chosen, mode);
    }
}

int FileSelectListedPopup(const char* defaultDirectory, const char* filter, const char* title,
                          bool (*listed)(const char* path), std::string* path)
{
    Request r = MakeRequest(PopupKind::FileSelect, title, "");
    r.mode = VAL_LOAD_BUTTON;
    r.filter = filter ? filter : "";
    r.directory = defaultDirectory ? defaultDirectory : "";
    r.listed = listed;
    if (listed != nullptr)
        r.text = ListedNames(r);
    PopupAnswer a;
    if (!Ask(r, &a) || a.text.empty())
        return VAL_NO_FILE_SELECTED;
    if (path != nullptr)
        *path = a.text;
    return FileResult(a.text, VAL_LOAD_BUTTON);
}

int DirSelectPopup(const char* defaultDirectory, const char* title, std::string* path)
{
    Request r = MakeRequest(PopupKind::DirSelect, title, defaultDirectory);
    r.directory = defaultDirectory ? defaultDirectory : "";
    PopupAnswer a;
    if (!Ask(r, &a) || a.text.empty())
        return VAL_NO_DIRECTORY_SELECTED;
    if (path != nullptr)
        *path = a.text;
    return VAL_DIRECTORY_SELECTED;
}

int ColorSelectPopup(const char* title, int initialColour, int* colour)
{
    Request r = MakeRequest(PopupKind::Color, title, "");
    r.colour = initialColour;
    PopupAnswer a;
    if (!Ask(r, &a) || a.result < 0)
        return 0;
    if (colour != nullptr)
        *colour = a.result & 0xFFFFFF;
    return 1;
}

int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3)
{
    Request r = MakeRequest(PopupKind::Generic, title, message);
    r.buttons = {button1 ? button1 : "", button2 ? button2 : "", button3 ? button3 : ""};
    PopupAnswer a;
    if (!Ask(r, &a))
        return 0;
    return a.result >= 1 && a.result <= 3 && !r.buttons[static_cast<std::size_t>(a.result - 1)].empty() ? a.result : 0;
}
