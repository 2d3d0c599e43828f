// What assistive technology reads: a field is named by the label before it in the template's order
// (as the platform's accessibility layer names it), a framed value by its text with its row's label
// as description, an up-down control is a spin box, and the painted tab row a list of page tabs.
#include "input.h"

#include <windows.h>

#include <QAccessible>
#include <QAccessibleWidget>

namespace platform::qt {

namespace {

constexpr DWORD kStaticSunken = 0x1000;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Without the mnemonic's mark; a label ends with its colon.
QString labelText(const std::string& s) {
    QString t = QString::fromLatin1(ui::withoutMnemonic(s)).trimmed();
    if (t.endsWith(':')) t.chop(1);
    return t;
}

bool isLabel(const ui::WindowInfo& w) {
    std::string cls = upper(w.className);
    if (cls == "BUTTON") return (w.style & BS_TYPEMASK) == BS_GROUPBOX && !w.text.empty();
    if (cls != "STATIC" || w.text.find_first_not_of(' ') == std::string::npos) return false;
    DWORD type = w.style & SS_TYPEMASK;
    bool text = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == 0x0C;
    return text && !(w.style & (WS_BORDER | kStaticSunken)); // a framed static is a value, not a label
}

// The label before `hwnd` among its siblings, in the order the template made them.
QString labelBefore(const ui::WindowInfo& info) {
    QString found;
    for (HWND s : ui::children(info.parent)) {
        if (s == info.hwnd) break;
        if (auto w = ui::windowInfo(s); w && isLabel(*w)) found = labelText(w->text);
    }
    return found;
}

// One tab of the painted tab row.
class TabInterface final : public QAccessibleInterface {
public:
    TabInterface(ModelTabs* tabs, int index) : tabs_(tabs), index_(index) {}
    bool isValid() const override { return tabs_ && index_ < tabs_->labels().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return tabs_ ? tabs_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(tabs_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? labelText(tabs_->labels()[index_].toStdString())
                                                   : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid() || index_ >= static_cast<int>(tabs_->rects().size())) return {};
        QRect r = tabs_->drawnRect(index_);
        return QRect(tabs_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && tabs_->selection() == index_;
        return s;
    }

private:
    QPointer<ModelTabs> tabs_;
    int index_;
};

class TabsInterface final : public QAccessibleWidget {
public:
    explicit TabsInterface(ModelTabs* tabs) : QAccessibleWidget(tabs, QAccessible::PageTabList) {}
    ~TabsInterface() override {
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return static_cast<int>(tabs()->labels().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        while (ids_.size() <= index) {
            auto* tab = new TabInterface(tabs(), static_cast<int>(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(tab));
        }
        return QAccessible::accessibleInterface(ids_[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return i;
        return -1;
    }

private:
    ModelTabs* tabs() const { return static_cast<ModelTabs*>(widget()); }
    mutable QList<QAccessible::Id> ids_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* tabs = dynamic_cast<ModelTabs*>(object)) return new TabsInterface(tabs);
    if (object && object->isWidgetType() && object->property("sysmonUpDown").toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::SpinBox);
    return nullptr;
}

} // namespace

void installAccessibility() {
    QAccessible::installFactory(factory);
}

void applyAccessibility(Kind kind, QWidget* w, const ui::WindowInfo& info) {
    switch (kind) {
    case Kind::Edit:
    case Kind::MultiEdit:
    case Kind::Combo:
    case Kind::List:
    case Kind::UpDown: {
        // An up-down control is named as its buddy is.
        auto named = info;
        if (kind == Kind::UpDown && info.buddy)
            if (auto buddy = ui::windowInfo(info.buddy)) named = *buddy;
        QString name = labelBefore(named);
        if (w->accessibleName() != name) w->setAccessibleName(name);
        break;
    }
    case Kind::Static:
        if (info.style & (WS_BORDER | kStaticSunken)) {
            QString row = labelBefore(info);
            if (w->accessibleDescription() != row) w->setAccessibleDescription(row);
        }
        break;
    default:
        break;
    }
}

} // namespace platform::qt
