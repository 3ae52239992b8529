/*
 * Keeps the host's property panels in memory: managers, tabs and controls that an add-in fills
 * through COM interfaces, and the processes that run them. A process is begun for a manager, and
 * RunRequest on a 3D document then takes the newest process not yet ended and hands a PanelTarget
 * to the modal loop. The target resolves text keys to controls, changes their fields and notifies
 * the process's sink; values the add-in sets on a control itself go without notification. The
 * process list in State() and the map in Documents3D() are shared by the whole file, and
 * ResetPanels empties both. A process has to be begun before RunRequest, and stopping it ends the
 * loop while ending it takes it off the list.
 */
#include "platform/host/PropertyManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"
#include "platform/host/ViewImage.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"

namespace zavek::host {

namespace {

std::string U8(const std::u16string& s) { return os::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return os::Utf8ToUtf16(s); }

using ui::UiError;

// ---------------------------------------------------------------- list button bar

struct BarButton {
    // Unique within its group or bar, since AddUniqueButton refuses a second button of the same
    // id; the lookups rely on that.
    int id = 0;
    int image = 0;
    std::u16string tip;
    std::u16string text;
    const void* module = nullptr;
    bool checked = false;
    bool enabled = true;
};

// Returns a pointer into the vector, or null for an unknown id. The pointer holds only until a
// button is added, because push_back may move the elements.
BarButton* FindButton(std::vector<BarButton>& buttons, int id)
{
    for (auto& b : buttons)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Turns a miss into a ComError, so that the accessors taking an id can use the result without a
// test of their own.
BarButton& ExistingButton(std::vector<BarButton>& buttons, int id)
{
    BarButton* b = FindButton(buttons, id);
    if (!b)
        throw ComError(E_INVALIDARG, "no button " + std::to_string(id));
    return *b;
}

// The duplicate test comes before the append, so a refused button leaves the list as it was.
// Buttons stay in the order added, which is the order ButtonId(index) counts in; a new one starts
// enabled and unchecked.
void AddUniqueButton(std::vector<BarButton>& buttons, int id, int image, const std::u16string& tip,
                     const void* module)
{
    if (FindButton(buttons, id))
        throw ComError(E_INVALIDARG, "button " + std::to_string(id) + " exists already");
    BarButton b;
    b.id = id;
    b.image = image;
    b.tip = tip;
    b.module = module;
    buttons.push_back(b);
}

// The button bar of a list control, made by ControlImpl::ButtonBar on first request. Its vector is
// public because PanelTarget::PressInside looks the buttons up directly and reports a missing or
// disabled one in its own words.
class ListButtonsImpl final : public ComObjectBase<IPropertyListButtons> {
public:
    void AddButton(int id, int image, const std::u16string& tip, const void* module) override
    {
        AddUniqueButton(buttons, id, image, tip, module);
    }
    int ButtonCount() override { return static_cast<int>(buttons.size()); }
    int ButtonId(int index) override
    {
        // A bad index gives 0 instead of an error, unlike the accessors by id, which throw for an
        // unknown button.
        return index >= 0 && index < ButtonCount() ? buttons[static_cast<size_t>(index)].id : 0;
    }
    bool ButtonEnabled(int id) override { return ExistingButton(buttons, id).enabled; }
    void SetButtonEnabled(int id, bool enabled) override { ExistingButton(buttons, id).enabled = enabled; }

    std::vector<BarButton> buttons;
};

// ---------------------------------------------------------------- controls

const char* KindText(int kind)
{
    // The texts serve messages and DumpPanel, and "?" also marks an unknown kind for IsKnownKind.
    // A new kind therefore needs a case here before ControlsImpl::Add accepts it.
    switch (kind) {
    case kControlSeparator: return "separator";
    case kControlIntEdit: return "integer edit";
    case kControlRealEdit: return "real edit";
    case kControlTextEdit: return "text edit";
    case kControlCombo: return "combo";
    case kControlCheckBox: return "check box";
    case kControlButtonGroup: return "button group";
    case kControlGrid: return "grid";
    case kControlButton: return "button";
    case kControlList: return "list";
    case kControlImageCombo: return "image combo";
    default: return "?";
    }
}

bool IsKnownKind(int kind)
{
    return std::string(KindText(kind)) != "?";
}

bool IsEdit(int kind) { return kind == kControlIntEdit || kind == kControlRealEdit || kind == kControlTextEdit; }
bool IsCombo(int kind) { return kind == kControlCombo || kind == kControlImageCombo; }

// One object for every kind of control; QueryInterface answers only the
// interface of its kind (and the common one).
class ControlImpl final : public ComObjectBase<IPropertyControl>,
                          public IPropertySeparator,
                          public IPropertyEdit,
                          public IPropertyImageCombo,
                          public IPropertyCheckBox,
                          public IPropertyButtonGroup,
                          public IPropertyGrid,
                          public IPropertyButton,
                          public IPropertyList {
    using Base = ComObjectBase<IPropertyControl>;

public:
    explicit ControlImpl(int kind) : kind_(kind) {}

    // Goes through Base so that the collection and the notifications hand out the same subobject
    // of a control that has many interface bases.
    IPropertyControl* Common() { return static_cast<Base*>(this); }

    // ---- IUnknown (one implementation for every interface of the object)
    HRESULT QueryInterface(const IID& iid, void** object) override { return Base::QueryInterface(iid, object); }
    // Forwards to the one counter in Base, so references taken through different interfaces keep
    // the same object alive.
    uint32_t AddRef() override { return Base::AddRef(); }
    uint32_t Release() override { return Base::Release(); }

    // ---- IPropertyControl
    int Kind() override { return kind_; }
    int Id() override { return id_; }
    void SetId(int id) override { id_ = id; }
    std::u16string Name() override { return name_; }
    void SetName(const std::u16string& name) override { name_ = name; }
    std::u16string Caption() override { return caption_; }
    void SetCaption(const std::u16string& caption) override { caption_ = caption; }
    std::u16string Tip() override { return tip_; }
    void SetTip(const std::u16string& tip) override { tip_ = tip; }
    std::u16string Hint() override { return hint_; }
    void SetHint(const std::u16string& hint) override { hint_ = hint; }
    bool Visible() override { return visible_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    bool Enabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool ReadOnly() override { return readOnly_; }
    void SetReadOnly(bool readOnly) override { readOnly_ = readOnly; }
    int Width() override { return width_; }
    void SetWidth(int characters) override { width_ = characters; }
    int HelpTopic() override { return help_; }
    void SetHelpTopic(int topic) override { help_ = topic; }

    // The variant's type follows the kind: a combo gives its shown text and not an index, a list
    // gives the selected row or -1. Separators, buttons and grids give an empty variant.
    Variant Value() override
    {
        switch (kind_) {
        case kControlIntEdit: return Variant(static_cast<int>(integer_));
        case kControlRealEdit: return Variant(real_);
        case kControlTextEdit: return Variant(text_);
        case kControlCheckBox: return Variant(checked_);
        case kControlCombo:
        case kControlImageCombo: return Variant(ComboText());
        case kControlList: return Variant(selected_);
        case kControlButtonGroup:
            // The first checked button in the order added wins. With buttons 10 and 20 both
            // checked the value is 10, while ValueText lists both; 0 means that none is checked.
            for (const auto& b : buttons_)
                if (b.checked)
                    return Variant(b.id);
            return Variant(0);
        default: return Variant();
        }
    }

    // The add-in's way to set a value: it converts a local copy to the type of the kind, throws a
    // ComError when that fails, and sends no notification. Input from the user's side goes through
    // PanelTarget::SetValue instead.
    void SetValue(const VARIANT& value) override
    {
        Variant v(value);
        switch (kind_) {
        case kControlIntEdit: {
            Convert(v, VT_I4);
            // The check runs on the converted number and before the assignment, so a refused value
            // leaves the old one in place.
            CheckRange(v.lVal);
            integer_ = v.lVal;
            return;
        }
        case kControlRealEdit: {
            Convert(v, VT_R8);
            CheckRange(v.dblVal);
            real_ = v.dblVal;
            return;
        }
        case kControlTextEdit:
            Convert(v, VT_BSTR);
            text_ = v.ToBstr().Utf16();
            return;
        case kControlCheckBox:
            Convert(v, VT_BOOL);
            // A true VARIANT_BOOL is -1, so the test is for non-zero and not for 1.
            checked_ = v.boolVal != 0;
            return;
        case kControlCombo:
        case kControlImageCombo:
            // A text is looked up among the items and any other type is converted to an index: the
            // text "2" means an item reading 2, the number 2 means the third item.
            if (v.vt == VT_BSTR) {
                SetComboText(v.ToBstr().Utf16());
            } else {
                Convert(v, VT_I4);
                SetCurrentIndex(v.lVal);
            }
            return;
        case kControlList: SetRows(value); return;
        case kControlButtonGroup: {
            Convert(v, VT_I4);
            // Passing true makes this the single checked button whatever the check mode is, since
            // the group's value is one id.
            CheckGroupButton(ExistingButton(buttons_, v.lVal), true);
            return;
        }
        default: throw ComError(DISP_E_TYPEMISMATCH, std::string("a ") + KindText(kind_) + " has no value");
        }
    }

    // ---- IPropertyEdit
    void SetRange(double minimum, double maximum) override
    {
        // NaN has to be refused first, because comparing with it is false and would let it through
        // the order test below. Equal bounds are accepted, and the value the edit already holds is
        // not checked against the new range.
        if (std::isnan(minimum) || std::isnan(maximum))
            throw ComError(E_INVALIDARG, "a range takes numbers");
        if (minimum > maximum)
            throw ComError(E_INVALIDARG, "the range's minimum is above its maximum");
        hasRange_ = true;
        min_ = minimum;
        max_ = maximum;
    }
    bool HasRange() override { return hasRange_; }
    double Minimum() override { return min_; }
    double Maximum() override { return max_; }

    // ---- IPropertyCombo / IPropertyImageCombo
    int AddItem(const std::u16string& text) override { return AddImageItem(text, 0, nullptr); }
    // Texts and images grow together so that one index serves both; AddItem comes here with image
    // 0. Adding an item selects nothing, and the returned index counts from 0.
    int AddImageItem(const std::u16string& text, int image, const void*) override
    {
        items_.push_back(text);
        itemImages_.push_back(image);
        return static_cast<int>(items_.size()) - 1;
    }
    int ItemCount() override { return static_cast<int>(items_.size()); }
    std::u16string ItemText(int index) override
    {
        return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)] : std::u16string();
    }
    int ItemImage(int index) override
    {
        return index >= 0 && index < ItemCount() ? itemImages_[static_cast<size_t>(index)] : 0;
    }
    // The shown text goes together with the items, since text_ would otherwise still give the text
    // of an item that no longer exists.
    void ClearItems() override
    {
        items_.clear();
        itemImages_.clear();
        current_ = -1;
        text_.clear();
    }
    int CurrentIndex() override { return current_; }
    // Keeps current_ and text_ in step, because Value and ValueText read the text. An index of -1
    // selects nothing and empties the text, including one that was typed freely.
    void SetCurrentIndex(int index) override
    {
        if (index < -1 || index >= ItemCount())
            throw ComError(E_INVALIDARG, "no item " + std::to_string(index));
        current_ = index;
        text_ = index >= 0 ? items_[static_cast<size_t>(index)] : std::u16string();
    }
    bool ListOnly() override { return listOnly_; }
    void SetListOnly(bool listOnly) override { listOnly_ = listOnly; }

    // ---- IPropertyCheckBox
    bool Checked() override { return checked_; }
    void SetChecked(bool checked) override { checked_ = checked; }
    void SetImages(int checkedImage, int clearImage, const void*) override
    {
        imageOn_ = checkedImage;
        imageOff_ = clearImage;
    }

    // ---- IPropertyButtonGroup
    void AddButton(int id, int image, const std::u16string& tip, const void* module) override
    {
        AddUniqueButton(buttons_, id, image, tip, module);
    }
    int ButtonCount() override { return static_cast<int>(buttons_.size()); }
    int ButtonId(int index) override
    {
        return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)].id : 0;
    }
    bool ButtonChecked(int id) override { return ExistingButton(buttons_, id).checked; }
    // Changes this button alone and does not look at the check mode; CheckGroupButton is where the
    // mode takes effect.
    void SetButtonChecked(int id, bool checked) override { ExistingButton(buttons_, id).checked = checked; }
    bool ButtonEnabled(int id) override { return ExistingButton(buttons_, id).enabled; }
    void SetButtonEnabled(int id, bool enabled) override { ExistingButton(buttons_, id).enabled = enabled; }
    std::u16string ButtonText(int id) override { return ExistingButton(buttons_, id).text; }
    void SetButtonText(int id, const std::u16string& text) override { ExistingButton(buttons_, id).text = text; }
    void SetCheckMode(int mode) override
    {
        // Mode 0 leaves the checks alone when a button is pressed, 1 toggles the pressed button,
        // and 2 checks it and clears the others. CheckGroupButton reads the number on each press.
        if (mode < 0 || mode > 2)
            throw ComError(E_INVALIDARG, "unknown check mode " + std::to_string(mode));
        checkMode_ = mode;
    }
    int CheckMode() override { return checkMode_; }
    void SetLibraryName(const std::u16string& name) override { library_ = name; }

    // ---- IPropertyGrid
    void SetSize(int rows, int columns) override
    {
        if (rows < 0 || columns < 0)
            throw ComError(E_INVALIDARG, "a grid size is negative");
        // Cells lie row by row, so a change of the column count moves them and they are copied
        // into a new array. From 2x2 to 3x3, cell (1, 1) goes from index 1*2+1 = 3 to 1*3+1 = 4.
        // The old column count is needed for this, hence the sizes are replaced only after the
        // copy.
        std::vector<std::u16string> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns));
        for (int r = 0; r < std::min(rows, gridRows_); ++r)
            for (int c = 0; c < std::min(columns, gridColumns_); ++c)
                cells[static_cast<size_t>(r * columns + c)] = cells_[static_cast<size_t>(r * gridColumns_ + c)];
        cells_ = std::move(cells);
        gridRows_ = rows;
        gridColumns_ = columns;
        // A current row that fell off the end becomes -1, meaning none. Columns that are kept hold
        // their widths and new ones start at 0.
        if (gridCurrent_ >= rows)
            gridCurrent_ = -1;
        columnWidths_.resize(static_cast<size_t>(columns), 0);
    }
    // One function answers for grids and lists, which keep their rows in different members, so the
    // kind has to decide.
    int RowCount() override { return kind_ == kControlGrid ? gridRows_ : static_cast<int>(items_.size()); }
    int ColumnCount() override { return gridColumns_; }
    std::u16string Cell(int row, int column) override { return cells_[CellIndex(row, column)]; }
    void SetCell(int row, int column, const std::u16string& text) override { cells_[CellIndex(row, column)] = text; }
    void SetColumnWidth(int column, int width) override
    {
        // Called for its exception alone. With columnOnly set the row is not tested, so widths can
        // be given to a grid that has columns but no rows yet.
        CellIndex(0, column, true);
        columnWidths_[static_cast<size_t>(column)] = width;
    }
    int ColumnWidth(int column) override
    {
        CellIndex(0, column, true);
        return columnWidths_[static_cast<size_t>(column)];
    }
    int CurrentRow() override { return gridCurrent_; }
    void SetCurrentRow(int row) override
    {
        // -1 means no current row and skips the check. Any other row is tested together with
        // column 0, so a grid without columns refuses it.
        if (row != -1)
            CellIndex(row, 0);
        gridCurrent_ = row;
    }

    // ---- IPropertyList
    int AddRow(const std::u16string& text) override
    {
        // Lists keep their texts in items_ as combos do, with one check flag per row; both vectors
        // must grow together, as RowIndex tests against items_ and the result then indexes
        // rowChecked_.
        items_.push_back(text);
        rowChecked_.push_back(false);
        return static_cast<int>(items_.size()) - 1;
    }
    std::u16string RowText(int row) override { return ItemText(row); }
    void RemoveAll() override
    {
        // The selection is reset with the rows, because ValueText uses selected_ as an index into
        // items_ whenever it is not negative.
        items_.clear();
        rowChecked_.clear();
        selected_ = -1;
    }
    bool CheckBoxes() override { return checkBoxes_; }
    void SetCheckBoxes(bool on) override { checkBoxes_ = on; }
    bool RowChecked(int row) override { return rowChecked_[RowIndex(row)]; }
    void SetRowChecked(int row, bool checked) override { rowChecked_[RowIndex(row)] = checked; }
    int SelectedRow() override { return selected_; }
    void SetSelectedRow(int row) override
    {
        if (row != -1)
            RowIndex(row);
        selected_ = row;
    }
    ComPtr<IPropertyListButtons> ButtonBar() override
    {
        // Made on first use and then kept, so each call returns the same bar. A list whose bar was
        // not asked for has none, and PressInside then reports that it has no buttons.
        if (!bar_)
            bar_ = MakeComObject<ListButtonsImpl>();
        return ComPtr<IPropertyListButtons>(bar_.Get());
    }

    // ---- host side
    std::u16string ComboText() const { return text_; }
    // The first item with exactly this text becomes current. Without a match a list-only combo
    // throws and keeps its state, while another combo shows the free text with no current item.
    void SetComboText(const std::u16string& text)
    {
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i] == text) {
                current_ = static_cast<int>(i);
                text_ = text;
                return;
            }
        }
        if (listOnly_)
            throw ComError(E_INVALIDARG, "the combo has no item \"" + U8(text) + "\"");
        current_ = -1;
        text_ = text;
    }
    // Presses a button of the group as the user does.
    void CheckGroupButton(BarButton& button, bool byValue)
    {
        // The button must be an element of buttons_: the loop clears them all, this one included,
        // before it is checked again. In mode 2 a second press of the checked button therefore
        // leaves it checked.
        if (checkMode_ == 2 || byValue) {
            for (auto& b : buttons_)
                b.checked = false;
            button.checked = true;
        } else if (checkMode_ == 1) {
            button.checked = !button.checked;
        }
    }
    // Falls back in the order in which PanelTarget::FindIn searches, so a name listed in an error
    // message can be used as a key.
    std::u16string DisplayName() const
    {
        if (!name_.empty())
            return name_;
        if (!caption_.empty())
            return caption_;
        return tip_;
    }
    // The value as the panel's text input and the dump see it. It covers the same kinds as Value,
    // but a list gives the text of its selected row and a group gives all checked ids, such as "10
    // 20".
    std::string ValueText()
    {
        switch (kind_) {
        case kControlIntEdit: return std::to_string(integer_);
        case kControlRealEdit: return os::FormatG(real_);
        case kControlTextEdit: return U8(text_);
        case kControlCheckBox: return checked_ ? "1" : "0";
        case kControlCombo:
        case kControlImageCombo: return U8(text_);
        case kControlList: return selected_ >= 0 ? U8(items_[static_cast<size_t>(selected_)]) : std::string();
        case kControlButtonGroup: {
            std::string out;
            for (const auto& b : buttons_)
                if (b.checked)
                    out += (out.empty() ? "" : " ") + std::to_string(b.id);
            return out;
        }
        default: return {};
        }
    }

    // Fixed at construction; it decides which interfaces the object answers and which of the
    // fields below mean anything. The fields are public because PanelTarget reads and writes them
    // directly.
    int kind_;
    int id_ = 0;
    std::u16string name_, caption_, tip_, hint_;
    bool visible_ = true;
    bool enabled_ = true;
    bool readOnly_ = false;
    int width_ = 0;
    int help_ = 0;
    // edits
    bool hasRange_ = false;
    // Meaningful only while hasRange_ is set; both bounds belong to the range.
    double min_ = 0, max_ = 0;
    int32_t integer_ = 0;
    double real_ = 0;
    std::u16string text_;   // text edit; the combo's shown text
    // combos and lists
    std::vector<std::u16string> items_;
    std::vector<int> itemImages_;
    int current_ = -1;
    bool listOnly_ = false;
    // One flag per list row, at the same index as the text in items_.
    std::vector<bool> rowChecked_;
    bool checkBoxes_ = false;
    int selected_ = -1;
    ComPtr<ListButtonsImpl> bar_;
    // check box
    bool checked_ = false;
    int imageOn_ = 0, imageOff_ = 0;
    // button group
    std::vector<BarButton> buttons_;
    // 0, 1 or 2, checked in SetCheckMode.
    int checkMode_ = 0;
    std::u16string library_;
    // grid
    int gridRows_ = 0, gridColumns_ = 0, gridCurrent_ = -1;
    // Row by row, gridRows_ * gridColumns_ texts; CellIndex computes the position.
    std::vector<std::u16string> cells_;
    std::vector<int> columnWidths_;

protected:
    // Gives out an interface only when it fits the kind, so a caller can tell what a control is by
    // asking. Each cast must name its interface before the pointer becomes a void*, because the
    // bases lie at different addresses. IPropertyCombo is reached through IPropertyImageCombo, and
    // an image combo answers to both.
    bool QueryExtraInterface(const IID& iid, void** object) override
    {
        void* p = nullptr;
        if (iid == IPropertySeparator::kIid && kind_ == kControlSeparator)
            p = static_cast<IPropertySeparator*>(this);
        else if (iid == IPropertyEdit::kIid && IsEdit(kind_))
            p = static_cast<IPropertyEdit*>(this);
        else if (iid == IPropertyCombo::kIid && IsCombo(kind_))
            p = static_cast<IPropertyCombo*>(static_cast<IPropertyImageCombo*>(this));
        else if (iid == IPropertyImageCombo::kIid && kind_ == kControlImageCombo)
            p = static_cast<IPropertyImageCombo*>(this);
        else if (iid == IPropertyCheckBox::kIid && kind_ == kControlCheckBox)
            p = static_cast<IPropertyCheckBox*>(this);
        else if (iid == IPropertyButtonGroup::kIid && kind_ == kControlButtonGroup)
            p = static_cast<IPropertyButtonGroup*>(this);
        else if (iid == IPropertyGrid::kIid && kind_ == kControlGrid)
            p = static_cast<IPropertyGrid*>(this);
        else if (iid == IPropertyButton::kIid && kind_ == kControlButton)
            p = static_cast<IPropertyButton*>(this);
        else if (iid == IPropertyList::kIid && kind_ == kControlList)
            p = static_cast<IPropertyList*>(this);
        if (!p)
            return false;
        // By the COM rule, a pointer handed out carries a reference that the caller releases.
        AddRef();
        *object = p;
        return true;
    }

private:
    // Changes the variant in place, so callers pass a copy of their own and never the add-in's
    // value.
    static void Convert(Variant& v, VARTYPE type)
    {
        if (FAILED(v.ChangeType(type)))
            throw ComError(DISP_E_TYPEMISMATCH, "the value does not fit the control");
    }
    // The finite test comes first and applies even without a range: NaN would pass the comparisons
    // below, as each of them is false for it. With a range of 0 to 10, the value 10 passes and
    // 10.5 throws.
    void CheckRange(double v) const
    {
        if (!std::isfinite(v))
            throw ComError(E_INVALIDARG, "a number edit takes only finite numbers");
        if (hasRange_ && (v < min_ || v > max_))
            throw ComError(E_INVALIDARG, "the value " + os::FormatG(v) + " is outside " + os::FormatG(min_) + " .. " +
                                             os::FormatG(max_));
    }
    // Checks the position and flattens it: with 3 columns, cell (2, 1) is 2*3+1 = 7. Every access
    // to cells_ by row and column from outside comes through here.
    size_t CellIndex(int row, int column, bool columnOnly = false) const
    {
        if ((!columnOnly && (row < 0 || row >= gridRows_)) || column < 0 || column >= gridColumns_)
            throw ComError(DISP_E_BADINDEX, "no cell " + std::to_string(row) + ", " + std::to_string(column));
        return static_cast<size_t>(row * gridColumns_ + column);
    }
    size_t RowIndex(int row) const
    {
        if (row < 0 || row >= static_cast<int>(items_.size()))
            throw ComError(DISP_E_BADINDEX, "no row " + std::to_string(row));
        return static_cast<size_t>(row);
    }
    // Replaces all rows of a list with an array of texts. The new rows are collected in a local
    // vector and moved in at the end, so an element that cannot be converted leaves the old rows,
    // ticks and selection untouched.
    void SetRows(const VARIANT& value)
    {
        if (!(value.vt & VT_ARRAY) || !value.parray)
            throw ComError(DISP_E_TYPEMISMATCH, "a list takes an array of texts");
        SAFEARRAY* array = value.parray;
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(array, &vt);
        if (SafeArrayGetDim(array) != 1 || (vt != VT_BSTR && vt != VT_VARIANT))
            throw ComError(DISP_E_TYPEMISMATCH, "a list takes a one-dimensional array of texts");
        // These defaults describe an empty range, so nothing is read unless the bounds say
        // otherwise. The array's own lower bound is honoured: an array from 1 to 3 fills rows 0 to
        // 2.
        int32_t lo = 0, hi = -1;
        SafeArrayGetLBound(array, 1, &lo);
        SafeArrayGetUBound(array, 1, &hi);
        std::vector<std::u16string> rows;
        for (int32_t i = lo; i <= hi; ++i) {
            if (vt == VT_BSTR) {
                BSTR text = nullptr;
                SafeArrayGetElement(array, &i, &text);
                // SafeArrayGetElement gives out a copy of the text that belongs to the caller, so
                // it needs an owner that frees it.
                Bstr held(text, false);
                rows.push_back(held.Utf16());
            } else {
                Variant element;
                SafeArrayGetElement(array, &i, element.GetAddress());
                // Elements of a variant array need not be texts; whatever converts to one is
                // accepted, and the rest throws.
                Convert(element, VT_BSTR);
                rows.push_back(element.ToBstr().Utf16());
            }
        }
        items_ = std::move(rows);
        // Ticks and selection referred to the old rows, so they start afresh with the new ones.
        rowChecked_.assign(items_.size(), false);
        selected_ = -1;
    }
};

// The controls of one tab in the order added, which is the index used by Item and by the
// "#<tab>.<index>" keys. It holds the implementation type so that the host side can reach the
// fields without a cast.
class ControlsImpl final : public ComObjectBase<IPropertyControls> {
public:
    int Count() override { return static_cast<int>(items.size()); }
    ComPtr<IPropertyControl> Item(const VARIANT& index) override
    {
        Variant v(index);
        // An index that does not convert or is out of range gives null and no exception; Add, by
        // contrast, throws for an unknown kind.
        if (FAILED(v.ChangeType(VT_I4)) || v.lVal < 0 || v.lVal >= Count())
            return nullptr;
        return ComPtr<IPropertyControl>(items[static_cast<size_t>(v.lVal)]->Common());
    }
    ComPtr<IPropertyControl> Add(int kind) override
    {
        if (!IsKnownKind(kind))
            throw ComError(E_INVALIDARG, "unknown control kind " + std::to_string(kind));
        items.push_back(MakeComObject<ControlImpl>(kind));
        return ComPtr<IPropertyControl>(items.back()->Common());
    }
    std::vector<ComPtr<ControlImpl>> items;
};

// ---------------------------------------------------------------- tabs and the manager

class PropertyManagerImpl;
// Declared ahead because TabImpl calls it, while its body needs the manager and the process types
// defined further down.
void TabExpansionChanged(PropertyManagerImpl* manager, IPropertyTab* tab);

// Points back to its manager without counting: the manager holds its tabs, and a counted pointer
// the other way would keep both alive for good. The manager's destructor calls Orphan, since the
// add-in may still hold a tab after that.
class TabImpl final : public ComObjectBase<IPropertyTab> {
public:
    TabImpl(PropertyManagerImpl* owner, std::u16string caption) : owner_(owner), caption_(std::move(caption)) {}
    void Orphan() { owner_ = nullptr; }

    std::u16string Caption() override { return caption_; }
    void SetCaption(const std::u16string& caption) override { caption_ = caption; }
    ComPtr<IPropertyControls> Controls() override { return ComPtr<IPropertyControls>(controls.Get()); }
    bool Expanded() override { return expanded_; }
    void SetExpanded(bool expanded) override
    {
        // Setting the state it already has is silent, which also ends the recursion when a sink
        // sets the same value again. The new state is stored before the notification so that the
        // sink reads it. This notifies for the add-in's own calls as well as for panel input.
        if (expanded == expanded_)
            return;
        expanded_ = expanded;
        if (owner_)
            TabExpansionChanged(owner_, this);
    }
    bool Visible() override { return visible_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    void SetBitmap(int bitmap, const void*) override { bitmap_ = bitmap; }
    int Bitmap() override { return bitmap_; }

    ComPtr<ControlsImpl> controls = MakeComObject<ControlsImpl>();

private:
    PropertyManagerImpl* owner_;
    std::u16string caption_;
    bool expanded_ = false;
    bool visible_ = true;
    int bitmap_ = 0;
};

class PropertyManagerImpl final : public ComObjectBase<IPropertyManager> {
public:
    // A manager starts with one tab without a caption, so index 0 exists from the beginning and
    // the first tab the add-in adds gets index 1.
    PropertyManagerImpl() { tabs.push_back(MakeComObject<TabImpl>(this, std::u16string())); }
    ~PropertyManagerImpl() override
    {
        for (auto& t : tabs)
            t->Orphan();
    }

    std::u16string Caption() override { return caption_; }
    void SetCaption(const std::u16string& caption) override { caption_ = caption; }
    int LayoutMode() override { return layout_; }
    void SetLayoutMode(int mode) override { layout_ = mode; }
    int PanelMode() override { return mode_; }
    void SetPanelMode(int mode) override
    {
        if (mode < 1 || mode > 3)
            throw ComError(E_INVALIDARG, "unknown panel mode " + std::to_string(mode));
        mode_ = mode;
    }
    ComPtr<IPropertyTabs> Tabs() override;

    int TabIndex(IPropertyTab* tab) const
    {
        // Compares interface pointers; -1 when the tab is not one of this manager's.
        for (size_t i = 0; i < tabs.size(); ++i)
            if (static_cast<IPropertyTab*>(tabs[i].Get()) == tab)
                return static_cast<int>(i);
        return -1;
    }
    std::string Name() const
    {
        // The caption's first line names the panel in messages and in the transcript:
        // "Hole\nDepth" gives "Hole". Without a line break find returns npos and the whole caption
        // is taken; an empty result becomes "panel".
        std::string caption = U8(caption_);
        size_t end = caption.find('\n');
        caption = caption.substr(0, end);
        return caption.empty() ? "panel" : caption;
    }

    std::vector<ComPtr<TabImpl>> tabs;

private:
    std::u16string caption_;
    int layout_ = 0;
    int mode_ = 1;
};

// A view on the manager's tabs with no state of its own, so Tabs() can make a new one for each
// call. Its counted pointer keeps the manager alive while the add-in holds just the collection,
// and the manager keeps no pointer back.
class TabsImpl final : public ComObjectBase<IPropertyTabs> {
public:
    explicit TabsImpl(PropertyManagerImpl* manager) : manager_(manager) {}
    int Count() override { return static_cast<int>(manager_->tabs.size()); }
    ComPtr<IPropertyTab> Item(const VARIANT& index) override
    {
        // An empty variant means the first tab. Anything else must convert to an index in range,
        // otherwise the result is null.
        int i = 0;
        if (index.vt != VT_EMPTY) {
            Variant v(index);
            if (FAILED(v.ChangeType(VT_I4)))
                return nullptr;
            i = v.lVal;
        }
        if (i < 0 || i >= Count())
            return nullptr;
        return ComPtr<IPropertyTab>(manager_->tabs[static_cast<size_t>(i)].Get());
    }
    ComPtr<IPropertyTab> Add(const std::u16string& caption) override
    {
        manager_->tabs.push_back(MakeComObject<TabImpl>(manager_.Get(), caption));
        return ComPtr<IPropertyTab>(manager_->tabs.back().Get());
    }

private:
    ComPtr<PropertyManagerImpl> manager_;
};

// Defined here and not in the class because it needs the complete TabsImpl.
ComPtr<IPropertyTabs> PropertyManagerImpl::Tabs()
{
    return ComPtr<IPropertyTabs>(MakeComObject<TabsImpl>(this).Get());
}

// The add-in passes an interface pointer; the cast yields null for a null pointer or another
// implementation, and callers must test for that.
PropertyManagerImpl* ManagerOf(IPropertyManager* manager)
{
    return dynamic_cast<PropertyManagerImpl*>(manager);
}

// ---------------------------------------------------------------- processes

struct Process {
    // Drawn from a counter that starts at 1, so 0 in a PanelProcessParam stands for no process.
    int id = 0;
    ComPtr<PropertyManagerImpl> manager;
    // Let go when the process ends. Notify takes its own reference first, because that can happen
    // during a call to the sink.
    ComPtr<IPropertyManagerNotify> sink;
    // Stopped: the panel takes no more input and sends no notifications, but the process stays on
    // the list until it is ended.
    bool stopped = false;
    bool ended = false;
    bool activated = false;
    bool running = false;     // a request waits for it
    // Non-zero only while PressBar has the sink handle a click. A stop made during that time
    // copies it into stopButton; a stop at another moment leaves 0 there.
    int pressedButton = 0;    // the bar button being pressed
    int stopButton = 0;       // the bar button whose press stopped it
};

struct PanelState {
    // In the order begun. RunRequest and StopCurrentProcessImpl search from the back, so a panel
    // begun on top of another is served first.
    std::vector<std::shared_ptr<Process>> processes;
    int nextProcessId = 1;
    int lastPick = 0;
};

// One state for the whole process, built on first use and so independent of the order in which
// static objects are initialised.
PanelState& State()
{
    static PanelState state;
    return state;
}

// The shared pointer lets the caller go on using the process even if a callback ends it and takes
// it off the list.
std::shared_ptr<Process> ProcessOf(PropertyManagerImpl* manager)
{
    for (auto& p : State().processes)
        if (p->manager.Get() == manager && !p->ended)
            return p;
    return nullptr;
}

// Sends one notification (numbered as in IPropertyManagerNotify) unless the
// process has stopped or the sink does not want it; 0 when not sent.
template <class Call>
int Notify(Process& process, int type, Call call)
{
    // Stops all notifications at one point, so callers need not test whether an earlier callback
    // has stopped or ended the process.
    if (process.stopped || process.ended)
        return 0;
    // A local reference, because the call may end the process, which clears process.sink while the
    // sink's method is still running.
    ComPtr<IPropertyManagerNotify> sink = process.sink;
    // The sink is asked by number and called only for the types it wants. The 0 returned here
    // cannot be told from a 0 the sink answers.
    if (!sink || !sink->HandlesNotification(type))
        return 0;
    return call(sink.Get());
}

void TabExpansionChanged(PropertyManagerImpl* manager, IPropertyTab* tab)
{
    // While the add-in builds its panel no process exists for the manager yet, so expanding a tab
    // then notifies nobody.
    auto process = ProcessOf(manager);
    if (!process)
        return;
    int index = manager->TabIndex(tab);
    Notify(*process, 11, [&](IPropertyManagerNotify* s) { return s->OnTabChanged(index); });
}

// ---------------------------------------------------------------- requests and documents

class RequestImpl final : public ComObjectBase<IRequestInfo> {
public:
    std::u16string Prompt() override { return prompt; }
    void SetPrompt(const std::u16string& text) override { prompt = text; }
    void SetFilterCallback(SelectionFilterCallback callback) override { filter = callback; }
    void SetPickCallback(ObjectPickCallback callback) override { pick = callback; }
    void SetPropertyManager(IPropertyManager* m) override { manager = m; }
    ComPtr<IPropertyManager> PropertyManager() override { return manager; }
    // The process is over: the host calls nothing of the panel any more.
    void Drop()
    {
        // Called when the process ends. It gives up the reference to the manager too, and Pick
        // then refuses because the callbacks are null.
        filter = nullptr;
        pick = nullptr;
        manager = nullptr;
    }

    std::u16string prompt;
    SelectionFilterCallback filter = nullptr;
    ObjectPickCallback pick = nullptr;
    ComPtr<IPropertyManager> manager;
};

class PanelTarget;

class Document3DImpl final : public ComObjectBase<IDocument3D> {
public:
    // Keeps the document's reference number and not the document, so this object does not hold a
    // closed document open; Document() looks it up on each use and throws when it is gone.
    explicit Document3DImpl(int reference) : reference_(reference) {}
    ComPtr<IRequestInfo> RequestInfo(int kind) override
    {
        // Kind 0 starts a fresh request without the earlier prompt and callbacks; other kinds
        // return the current one, made if there is none. A panel already running keeps the request
        // it was started with.
        if (kind == 0 || !request)
            request = MakeComObject<RequestImpl>();
        return ComPtr<IRequestInfo>(request.Get());
    }
    int RunRequest(int flags) override;
    std::u16string FileName() override { return Document()->Name(); }

    ComPtr<IDocument> Document()
    {
        auto doc = Host().FindByReference(reference_);
        if (!doc)
            throw ComError(E_FAIL, "the document is closed");
        return ComPtr<IDocument>(static_cast<IDocument*>(doc.Get()));
    }
    int Reference() const { return reference_; }

    ComPtr<RequestImpl> request;

private:
    int reference_;
};

// One 3D object per document reference, so repeated calls of Document3DOf reach the same object
// and the request set up on it is still there when RunRequest is called.
std::map<int, ComPtr<Document3DImpl>>& Documents3D()
{
    static std::map<int, ComPtr<Document3DImpl>> documents;
    return documents;
}

// ---------------------------------------------------------------- the panel as a modal target

class PanelTarget final : public ui::ModalTarget {
public:
    // Holds counted references to all three, so a callback that ends the process or replaces the
    // document's request cannot pull them away during input. The request may be null; Pick tests
    // for it.
    PanelTarget(std::shared_ptr<Process> process, ComPtr<Document3DImpl> document, ComPtr<RequestImpl> request)
        : process_(std::move(process)), document_(std::move(document)), request_(std::move(request))
    {
    }

    Kind ModalKind() const override { return Kind::Panel; }
    std::string ModalName() const override { return process_->manager->Name(); }
    std::u16string ModalCaption() const override { return process_->manager->Caption(); }
    bool IsFinished() const override { return process_->stopped || process_->ended; }

    // Tries the "@" commands first, then refuses the bar buttons, and only then looks for a
    // control or tab. A control named "ok", "help" or "1" is therefore hidden behind the bar
    // button and needs its "#<tab>.<index>" key.
    void SetControl(const std::string& key, const std::u16string& value) override
    {
        CheckOpen(key);
        if (key == "@pick") {
            Pick(value);
            return;
        }
        if (key == "@image") {
            WriteImage(U8(value));
            return;
        }
        if (key == "@group") {
            TickFeatureGroup(U8(value));
            return;
        }
        if (BarButtonId(key))
            Fail("the bar button " + key + " takes no value; press it");
        Found f = Resolve(key, true);
        if (!f.control) {
            // The key named a tab and not a control, so the value expands or collapses it.
            f.tab->SetExpanded(Flag(key, value));
            return;
        }
        SetValue(key, *f.control, U8(value));
    }

    std::u16string GetControl(const std::string& key) const override
    {
        // Resolve is not const because it hands out pointers that can be written through; this
        // method only reads. There is no CheckOpen, so values can still be read after the panel
        // has finished.
        Found f = const_cast<PanelTarget*>(this)->Resolve(key, true);
        if (!f.control)
            return f.tab->Expanded() ? u"1" : u"0";
        return U16(f.control->ValueText());
    }

    void Press(const std::string& key) override
    {
        CheckOpen(key);
        if (int id = BarButtonId(key)) {
            PressBar(id);
            return;
        }
        // The whole key is tried first, without an error, so that a control whose own name
        // contains a slash is found. Only then is the part after the last slash taken as a button:
        // "Main/Mode/12" is button 12 of the control "Main/Mode".
        Found f = Resolve(key, false);
        if (!f.tab) {
            size_t slash = key.rfind('/');
            if (slash == std::string::npos)
                Resolve(key, true);   // throws the unknown-control error
            f = Resolve(key.substr(0, slash), true);
            if (!f.control)
                Fail("the tab " + key.substr(0, slash) + " has no button " + key.substr(slash + 1));
            PressInside(key, *f.control, key.substr(slash + 1));
            return;
        }
        if (!f.control) {
            // Pressing a tab opens it and does not toggle; setting it to 0 closes it.
            f.tab->SetExpanded(true);
            return;
        }
        ControlImpl& c = *f.control;
        CheckInput(key, c);
        if (c.kind_ == kControlButton) {
            Notify(*process_, 4, [&](IPropertyManagerNotify* s) { return s->OnControlButton(c.Common(), c.id_); });
        } else if (c.kind_ == kControlButtonGroup && c.buttons_.size() == 1) {
            PressGroupButton(key, c, c.buttons_.front().id);
        } else if (c.kind_ == kControlCheckBox) {
            // The tick is changed before the notification so that the sink reads the new state
            // from the control.
            c.checked_ = !c.checked_;
            Notify(*process_, 3, [&](IPropertyManagerNotify* s) { return s->OnControlValueChanged(c.Common()); });
        } else {
            Fail("the " + std::string(KindText(c.kind_)) + " " + key + " cannot be pressed");
        }
    }

private:
    struct Found {
        // Plain pointers, good as long as the manager keeps the tab and the control. A null tab
        // means that nothing was found.
        TabImpl* tab = nullptr;
        int tabIndex = -1;
        ControlImpl* control = nullptr;   // null: the tab itself
    };

    // Ticks the row of the panel's list of recognised features named by the
    // feature ("Карман", "Фаска 2*45": the row's text without its count) or
    // by its index.
    void TickFeatureGroup(const std::string& name)
    {
        // The list is looked up like any other key, so its name, caption or tip has to match this
        // text exactly.
        const std::string key = "Распознанные группы элементов на детали";
        Found f = Resolve(key, true);
        if (!f.control || f.control->kind_ != kControlList)
            Fail("no list of recognised features");
        auto trim = [](std::u16string t) {
            while (!t.empty() && t.front() == u' ')
                t.erase(t.begin());
            while (!t.empty() && t.back() == u' ')
                t.pop_back();
            return t;
        };
        const std::u16string wanted = trim(U16(name));
        int row = -1;
        std::string rows;
        for (size_t i = 0; i < f.control->items_.size() && row < 0; ++i) {
            const std::u16string& text = f.control->items_[i];
            // The last " - " is taken, so a feature name that contains one itself stays whole.
            // "Фаска 2*45 - 3" is cut to "Фаска 2*45"; without a separator npos makes substr
            // return the whole text.
            const size_t count = text.rfind(u" - ");
            if (trim(text) == wanted || trim(text.substr(0, count)) == wanted)
                row = static_cast<int>(i);
            rows += (rows.empty() ? "\"" : ", \"") + U8(trim(text)) + "\"";
        }
        long long index = -1;
        size_t used = 0;
        // An index is considered only when no row matched by text. The whole name has to be
        // digits: "2" ticks the third row, while "2x" is refused because used is 1 and not 2.
        if (row < 0 && os::ParseInt(name, index, &used) && used == name.size() && index >= 0 &&
            index < static_cast<long long>(f.control->items_.size()))
            row = static_cast<int>(index);
        if (row < 0)
            Fail("no recognised feature \"" + name + "\" (features: " + (rows.empty() ? "none" : rows) + ")");
        // Handed on in the form a user's tick takes, so the same checks for hidden, disabled and
        // box-less lists apply and the sink gets the same notification.
        SetValue(key, *f.control, "+" + std::to_string(row));
    }

    // "<path>\n<view>": the picture of the active document's 3D view.
    void WriteImage(const std::string& request) const
    {
        // Split at the last line break, as the view comes last. The picture is of the host's
        // active document, which need not be the one this panel was started on.
        size_t cut = request.rfind('\n');
        StandardView view = StandardView::Iso;
        if (cut == std::string::npos || !ParseStandardView(request.substr(cut + 1), view))
            Fail("a picture takes a path and a view");
        auto document = Host().ActiveDocument();
        std::string error;
        if (!document || !WriteDocumentImage(document.Get(), request.substr(0, cut), view, error))
            Fail("the picture was not written: " + (document ? error : std::string("no active document")));
    }
    // Throws a UiError, which reports bad panel input to the driver, where ComError answers the
    // add-in's calls. Being noreturn, it lets Flag, Choose and Resolve end with it and return no
    // value.
    [[noreturn]] void Fail(const std::string& message) const
    {
        throw UiError("panel " + ModalName() + ": " + message);
    }

    void CheckOpen(const std::string& key) const
    {
        if (IsFinished())
            Fail("has ended before the input for " + key);
    }

    // Bar buttons are known by number or by word; 0 means the key is none of them, and callers use
    // the result as a condition.
    static int BarButtonId(const std::string& key)
    {
        if (key == "1" || key == "ok")
            return kPanelButtonOk;
        if (key == "2" || key == "cancel")
            return kPanelButtonCancel;
        if (key == "8" || key == "help")
            return kPanelButtonHelp;
        return 0;
    }

    bool Flag(const std::string& key, const std::u16string& value) const
    {
        std::string v = U8(value);
        if (v == "1" || v == "true")
            return true;
        if (v == "0" || v == "false")
            return false;
        Fail(key + " takes 1 or 0, not \"" + v + "\"");
    }

    // Controls of tab (all tabs when tab < 0) matching key by one field.
    std::vector<Found> Match(const std::string& key, int tab, int field) const
    {
        // The field is 0 for the name, 1 for the caption and 2 for the tip. The comparison is
        // exact, an empty field matches nothing, and hidden controls are included so that Choose
        // can weigh them.
        std::vector<Found> out;
        auto& tabs = process_->manager->tabs;
        std::u16string k = U16(key);
        for (size_t t = 0; t < tabs.size(); ++t) {
            if (tab >= 0 && static_cast<int>(t) != tab)
                continue;
            for (auto& c : tabs[t]->controls->items) {
                const std::u16string& text = field == 0 ? c->name_ : field == 1 ? c->caption_ : c->tip_;
                if (!text.empty() && text == k)
                    out.push_back({tabs[t].Get(), static_cast<int>(t), c.Get()});
            }
        }
        return out;
    }

    bool Choose(const std::vector<Found>& found, const std::string& key, Found& result) const
    {
        if (found.empty())
            return false;
        // A single match is taken even when hidden, so that it can be read and CheckInput can give
        // the real reason for refusing input. Among several, one visible control on a visible tab
        // decides; with two visible or none the key is ambiguous and throws.
        if (found.size() == 1) {
            result = found.front();
            return true;
        }
        std::vector<Found> shown;
        for (const auto& f : found)
            if (f.control->visible_ && f.tab->Visible())
                shown.push_back(f);
        if (shown.size() == 1) {
            result = shown.front();
            return true;
        }
        Fail("\"" + key + "\" names " + std::to_string(found.size()) +
             " controls; qualify it with its tab (\"<tab>/" + key + "\") or use \"#<tab>.<index>\"");
    }

    bool FindIn(const std::string& key, int tab, Found& result) const
    {
        // Names go before captions and captions before tips; a later field is searched only when
        // the earlier one gave no match. An ambiguous name throws at once, even if a caption would
        // be unique.
        for (int field = 0; field < 3; ++field)
            if (Choose(Match(key, tab, field), key, result))
                return true;
        return false;
    }

    // The control (or tab) of a key; with mustExist an unknown key throws,
    // otherwise it gives an empty result.
    Found Resolve(const std::string& key, bool mustExist)
    {
        auto& tabs = process_->manager->tabs;
        Found result;
        // A position key such as "#0.12" means the thirteenth control of the first tab. Both
        // numbers must fill their part completely, here 1 and 2 characters. A bad one throws even
        // without mustExist, so it is not searched for as a name.
        if (key.size() > 1 && key[0] == '#') {
            size_t dot = key.find('.');
            long long t = -1, i = -1;
            size_t used = 0;
            if (dot != std::string::npos && os::ParseInt(key.substr(1, dot - 1), t, &used) && used == dot - 1 &&
                os::ParseInt(key.substr(dot + 1), i, &used) && used == key.size() - dot - 1 && t >= 0 &&
                t < static_cast<long long>(tabs.size()) && i >= 0 &&
                i < static_cast<long long>(tabs[static_cast<size_t>(t)]->controls->items.size())) {
                TabImpl* tab = tabs[static_cast<size_t>(t)].Get();
                return {tab, static_cast<int>(t), tab->controls->items[static_cast<size_t>(i)].Get()};
            }
            Fail("no control " + key);
        }
        // Controls of all tabs come before tab captions, so a control that shares its text with a
        // tab wins and the tab cannot be addressed by that text.
        if (FindIn(key, -1, result))
            return result;
        std::u16string k = U16(key);
        for (size_t t = 0; t < tabs.size(); ++t)
            if (!tabs[t]->Caption().empty() && tabs[t]->Caption() == k)
                return {tabs[t].Get(), static_cast<int>(t), nullptr};
        // "<tab>/<control>"
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            // Every slash is tried as the cut, from the left, because captions may contain slashes
            // too: "A/B/C" is read as tab "A" with "B/C", then as tab "A/B" with "C". An empty
            // part before the slash means the tabs without a caption.
            std::u16string tabCaption = U16(key.substr(0, slash));
            for (size_t t = 0; t < tabs.size(); ++t)
                if (tabs[t]->Caption() == tabCaption && FindIn(key.substr(slash + 1), static_cast<int>(t), result))
                    return result;
        }
        if (!mustExist)
            return {};
        std::string known;
        for (size_t t = 0; t < tabs.size(); ++t)
            for (size_t i = 0; i < tabs[t]->controls->items.size(); ++i) {
                auto& c = tabs[t]->controls->items[i];
                std::string name = U8(c->DisplayName());
                // Separators are left out of the list but still count in the index, so the
                // positions printed for unnamed controls work as keys.
                if (c->kind_ == kControlSeparator)
                    continue;
                known += (known.empty() ? "" : ", ") +
                         (name.empty() ? "#" + std::to_string(t) + "." + std::to_string(i) : "\"" + name + "\"");
            }
        Fail("no control \"" + key + "\" (controls: " + (known.empty() ? "none" : known) + ")");
    }

    void CheckInput(const std::string& key, ControlImpl& c) const
    {
        if (!c.visible_)
            Fail("the control " + key + " is hidden");
        if (!c.enabled_)
            Fail("the control " + key + " is disabled");
    }

    // Applies a user's input: the checks throw before anything changes, then the field is written,
    // and the sink is notified last because it reads the control back.
    void SetValue(const std::string& key, ControlImpl& c, const std::string& value)
    {
        CheckInput(key, c);
        auto changed = [&] {
            Notify(*process_, 3, [&](IPropertyManagerNotify* s) { return s->OnControlValueChanged(c.Common()); });
        };
        if (IsEdit(c.kind_)) {
            if (c.readOnly_)
                Fail("the edit " + key + " is read-only");
            if (c.kind_ == kControlTextEdit) {
                c.text_ = U16(value);
            } else {
                std::string number = value;
                // A decimal comma is accepted, so "2,5" is read as 2.5. Messages quote the text as
                // it was given.
                std::replace(number.begin(), number.end(), ',', '.');
                double v = 0;
                size_t used = 0;
                bool ok = false;
                if (c.kind_ == kControlIntEdit) {
                    long long i = 0;
                    // The limits are tested while the number is still 64 bits wide, as it is cast
                    // to int32_t further down. Passing through a double in between loses nothing
                    // for this range.
                    ok = os::ParseInt(number, i, &used) && used == number.size() && i >= INT32_MIN && i <= INT32_MAX;
                    v = static_cast<double>(i);
                } else {
                    ok = os::ParseDouble(number, v, &used) && used == number.size();
                }
                if (!ok)
                    Fail("the edit " + key + " takes " + (c.kind_ == kControlIntEdit ? "an integer" : "a number") +
                         ", not \"" + value + "\"");
                // Written as "not inside" and not as "outside", so that a NaN fails the test as
                // well.
                if (c.hasRange_ && !(v >= c.min_ && v <= c.max_))
                    Fail("the value " + value + " of " + key + " is outside " + os::FormatG(c.min_) + " .. " +
                         os::FormatG(c.max_));
                if (c.kind_ == kControlIntEdit)
                    c.integer_ = static_cast<int32_t>(v);
                else
                    c.real_ = v;
            }
            changed();
        } else if (c.kind_ == kControlCheckBox) {
            c.checked_ = Flag(key, U16(value));
            changed();
        } else if (IsCombo(c.kind_)) {
            if (c.readOnly_)
                Fail("the combo " + key + " is read-only");
            // Plain digits count as text here, because a combo may list numbers: "5" means the
            // item reading 5, and "#5" the sixth item.
            int index = ItemIndex(c, value, false);
            if (index >= 0) {
                c.SetCurrentIndex(index);
            } else if (!c.listOnly_) {
                c.current_ = -1;
                c.text_ = U16(value);
            } else {
                Fail("the combo " + key + " has no item \"" + value + "\"");
            }
            changed();
        } else if (c.kind_ == kControlList) {
            // A leading sign ticks or clears the row's box and leaves the selection alone. A row
            // whose own text begins with a sign is therefore selected by its index.
            if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
                if (!c.checkBoxes_)
                    Fail("the list " + key + " has no check boxes");
                int row = ItemIndex(c, value.substr(1), true);
                if (row < 0)
                    Fail("the list " + key + " has no row " + value.substr(1));
                bool checked = value[0] == '+';
                c.rowChecked_[static_cast<size_t>(row)] = checked;
                Notify(*process_, 10,
                       [&](IPropertyManagerNotify* s) { return s->OnListItemCheck(c.Common(), row, checked); });
                return;
            }
            int row = ItemIndex(c, value, true);
            if (row < 0)
                Fail("the list " + key + " has no row " + value);
            // Two notifications report a change: the old row is given up while selected_ still
            // names it, then the new one is selected. Choosing the row that is already selected
            // sends only the second.
            int old = c.selected_;
            if (old >= 0 && old != row)
                Notify(*process_, 9, [&](IPropertyManagerNotify* s) { return s->OnListSelect(c.Common(), old, false); });
            c.selected_ = row;
            Notify(*process_, 9, [&](IPropertyManagerNotify* s) { return s->OnListSelect(c.Common(), row, true); });
        } else if (c.kind_ == kControlGrid) {
            // "<row>:<column>=<text>": the user types the text into that cell.
            size_t colon = value.find(':'), eq = value.find('=');
            // The first "=" ends the address, so the text may hold more of them: "2:1=a=b" puts
            // "a=b" into row 2, column 1.
            long long row = -1, column = -1;
            size_t used = 0;
            bool ok = colon != std::string::npos && eq != std::string::npos && colon < eq &&
                      os::ParseInt(value.substr(0, colon), row, &used) && used == colon &&
                      os::ParseInt(value.substr(colon + 1, eq - colon - 1), column, &used) &&
                      used == eq - colon - 1;
            if (!ok)
                Fail("the grid " + key + " takes <row>:<column>=<text>, not \"" + value + "\"");
            // Row 0 is the header and cannot be typed into; a grid of 3 rows takes rows 1 and 2.
            // Columns count from 0.
            if (row < 1 || row >= c.gridRows_ || column < 0 || column >= c.gridColumns_)
                Fail("the grid " + key + " has no cell " + std::to_string(row) + ":" + std::to_string(column) +
                     " below its header (" + std::to_string(c.gridRows_) + " rows, " +
                     std::to_string(c.gridColumns_) + " columns)");
            if (c.readOnly_)
                Fail("the grid " + key + " is read-only");
            c.SetCell(static_cast<int>(row), static_cast<int>(column), U16(value.substr(eq + 1)));
            // The row typed in becomes current before the sink is told, so that it can ask
            // CurrentRow where the change was.
            c.gridCurrent_ = static_cast<int>(row);
            changed();
        } else if (c.kind_ == kControlButtonGroup) {
            long long id = 0;
            size_t used = 0;
            if (!os::ParseInt(value, id, &used) || used != value.size())
                Fail("the button group " + key + " takes a button id, not \"" + value + "\"");
            // Treated as a press, so the check mode applies and the sink gets a button
            // notification, unlike ControlImpl::SetValue, which checks the button in any mode.
            PressGroupButton(key, c, static_cast<int>(id));
        } else {
            Fail("the " + std::string(KindText(c.kind_)) + " " + key + " takes no value");
        }
    }

    // An item (row) by its text, "#<index>", or (allowIndex) a plain index; -1 when none.
    static int ItemIndex(ControlImpl& c, const std::string& value, bool allowIndex)
    {
        // Text goes before index, even for digits: with the rows "3" and "7", the value "3" gives
        // row 0. A "#" is read as an index in either mode, though an item whose text is "#1" still
        // comes first.
        std::u16string v = U16(value);
        for (size_t i = 0; i < c.items_.size(); ++i)
            if (c.items_[i] == v)
                return static_cast<int>(i);
        std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : allowIndex ? value : std::string();
        long long index = -1;
        size_t used = 0;
        if (!digits.empty() && os::ParseInt(digits, index, &used) && used == digits.size() && index >= 0 &&
            index < static_cast<long long>(c.items_.size()))
            return static_cast<int>(index);
        return -1;
    }

    void PressGroupButton(const std::string& key, ControlImpl& c, int id)
    {
        BarButton* b = FindButton(c.buttons_, id);
        if (!b)
            Fail("the button group " + key + " has no button " + std::to_string(id));
        if (!b->enabled)
            Fail("the button " + std::to_string(id) + " of " + key + " is disabled");
        // The check state changes before the notification, so the sink sees the result of the
        // press. It gets the id of the button and not that of the group.
        c.CheckGroupButton(*b, false);
        Notify(*process_, 4, [&](IPropertyManagerNotify* s) { return s->OnControlButton(c.Common(), id); });
    }

    void PressInside(const std::string& key, ControlImpl& c, const std::string& what)
    {
        CheckInput(key, c);
        // "?" asks for the control's help and works for any kind; what follows the slash is
        // otherwise a button id.
        if (what == "?") {
            int topic = c.help_;
            Notify(*process_, 8, [&](IPropertyManagerNotify* s) { return s->OnControlHelp(topic); });
            return;
        }
        long long id = 0;
        size_t used = 0;
        if (!os::ParseInt(what, id, &used) || used != what.size())
            Fail("\"" + what + "\" in " + key + " is no button id");
        if (c.kind_ == kControlButtonGroup) {
            PressGroupButton(key, c, static_cast<int>(id));
        } else if (c.kind_ == kControlList && c.bar_) {
            BarButton* b = FindButton(c.bar_->buttons, static_cast<int>(id));
            if (!b)
                Fail("the list's bar has no button " + what + " (" + key + ")");
            if (!b->enabled)
                Fail("the button " + what + " of the list's bar is disabled (" + key + ")");
            // Copied first, because the sink may add buttons to the bar during the call and b
            // would then point into memory the vector has given up.
            int button = b->id;
            Notify(*process_, 4, [&](IPropertyManagerNotify* s) { return s->OnControlButton(c.Common(), button); });
        } else {
            Fail("the " + std::string(KindText(c.kind_)) + " has no buttons (" + key + ")");
        }
    }

    void PressBar(int id)
    {
        // Enabled unless the sink says otherwise, so a sink that does not handle this query leaves
        // the button usable.
        int enabled = 1;
        Notify(*process_, 5, [&](IPropertyManagerNotify* s) { return s->OnQueryEnabled(id, 0, &enabled); });
        if (!enabled)
            Fail("the button " + std::to_string(id) + " is disabled");
        // Tells StopCurrentProcessImpl which button led to the stop. The guard clears it again
        // even when the sink throws, so that a later stop is not credited to this press.
        process_->pressedButton = id;
        struct Clear {
            Process& p;
            ~Clear() { p.pressedButton = 0; }
        } clear{*process_};
        // The click alone does not close the panel; the loop sees it as finished once the sink has
        // stopped or ended the process.
        Notify(*process_, 2, [&](IPropertyManagerNotify* s) { return s->OnButtonClick(id); });
    }

    // "<id>" picks the face of that id; "face <id>", "edge <id>", "vertex <id>",
    // "feature <body id>" and "sketch <id>" pick that model object.
    void Pick(const std::u16string& value)
    {
        std::string text = U8(value);
        int type = kObjectFace;
        std::string number = text;
        static const std::pair<const char*, int> kinds[] = {
            {"face ", kObjectFace}, {"edge ", kObjectEdge}, {"vertex ", kObjectVertex}, {"feature ", kObjectFeature},
            {"sketch ", kObjectSketch}};
        // The prefixes include their blank, so "edge 5" leaves "5" to parse. A word that is not
        // listed stays in the text and fails the number test below.
        for (const auto& [prefix, kind] : kinds)
            if (text.compare(0, std::string(prefix).size(), prefix) == 0) {
                type = kind;
                number = text.substr(std::string(prefix).size());
            }
        long long id = 0;
        size_t used = 0;
        // The whole text must be a number from 1 to INT32_MAX, so the cast to int further down
        // loses nothing.
        if (!os::ParseInt(number, id, &used) || used != number.size() || id <= 0 || id > INT32_MAX)
            Fail("a pick takes a face id (or \"edge\", \"vertex\", \"feature\" or \"sketch\" and an id), not \"" +
                 text + "\"");
        ComPtr<IDocument> document = document_->Document();
        ComPtr<IPart> part = document->TopPart();
        ComPtr<IModelEntity> entity = part ? part->ModelObject(type, static_cast<int>(id)) : nullptr;
        if (!entity)
            Fail("the part has no " + std::string(type == kObjectFace ? "face " : "") + text);
        // Tested after the lookup, so an unknown id is reported as such. Callbacks are missing
        // when the add-in set none or when the request was dropped at the end of its process.
        if (!request_ || !request_->filter || !request_->pick)
            Fail("the panel takes no picks in the 3D view");
        // The callbacks may end the request: keep them at hand.
        SelectionFilterCallback filter = request_->filter;
        ObjectPickCallback pick = request_->pick;
        // The filter decides as it would for a click in the view; a refused object does not reach
        // the pick callback, and lastPick keeps its earlier answer.
        if (!filter(entity.Get()))
            Fail("the " + std::string(type == kObjectFace ? "face " : "") + text + " cannot be picked now");
        State().lastPick = pick(entity.Get());
    }

    std::shared_ptr<Process> process_;
    ComPtr<Document3DImpl> document_;
    ComPtr<RequestImpl> request_;
};

int Document3DImpl::RunRequest(int)
{
    Document();   // throws once the document is closed
    std::shared_ptr<Process> process;
    // The newest process that has not ended is run. One that is stopped but not yet ended is found
    // as well; it then shows nothing and returns its stop button.
    for (auto it = State().processes.rbegin(); it != State().processes.rend(); ++it)
        if (!(*it)->ended) {
            process = *it;
            break;
        }
    if (!process)
        throw ComError(E_UNEXPECTED, "no panel process runs");
    // A sink can call back into RunRequest while the panel is up; a second loop on the same
    // process is refused.
    if (process->running)
        throw ComError(E_UNEXPECTED, "the panel's request runs already");
    process->running = true;
    ui::TranscriptEntry entry;
    entry.kind = ui::TranscriptEntry::Kind::Panel;
    entry.text = U16(process->manager->Name());
    entry.caption = process->manager->Caption();
    std::replace(entry.caption.begin(), entry.caption.end(), u'\n', u' ');
    // Runs on each way out, including an exception from a callback or the loop, so the process can
    // be run again and the transcript gets its entry. The answer is read only then because the
    // button is not known earlier.
    struct Finish {
        Process& p;
        ui::TranscriptEntry& e;
        ~Finish()
        {
            p.running = false;
            e.answer = p.stopButton;
            ui::RecordModalRun(e);
        }
    } finish{*process, entry};
    // Once per process, however often its request is run. The flag is set before the call, so a
    // nested run does not send it again.
    if (!process->activated) {
        process->activated = true;
        Notify(*process, 1, [](IPropertyManagerNotify* s) { return s->OnFirstActivate(); });
    }
    // The sink may already have stopped or ended the process while being activated; no panel is
    // then shown.
    if (!process->stopped && !process->ended) {
        PanelTarget target(process, ComPtr<Document3DImpl>(this), request);
        ui::RunModalTarget(target);
    }
    // 0 when no bar button was being pressed at the time of the stop.
    return process->stopButton;
}

} // namespace

// ---------------------------------------------------------------- entry points

ComPtr<IPropertyManager> NewPropertyManager()
{
    return ComPtr<IPropertyManager>(MakeComObject<PropertyManagerImpl>().Get());
}

void BeginPanelProcessImpl(PanelProcessParam& param, IPropertyManagerNotify* sink)
{
    // All conditions are tested before anything is stored, so a refused call leaves the record and
    // the process list unchanged.
    if (param.kind != kPanelProcessKind)
        throw ComError(E_INVALIDARG, "a panel process takes a record of kind " + std::to_string(kPanelProcessKind));
    PropertyManagerImpl* manager = ManagerOf(param.propertyManager);
    if (!manager)
        throw ComError(E_INVALIDARG, "the panel process has no property manager of this host");
    if (!sink)
        throw ComError(E_INVALIDARG, "the panel process has no notification sink");
    // One process per manager, because ProcessOf finds the process for a tab's notification by the
    // manager alone.
    if (ProcessOf(manager))
        throw ComError(E_UNEXPECTED, "the property manager's process runs already");
    auto process = std::make_shared<Process>();
    process->id = State().nextProcessId++;
    process->manager = manager;
    process->sink = sink;
    State().processes.push_back(process);
    // The id is the caller's handle for ending the process. Nothing is shown until RunRequest is
    // called.
    param.processId = process->id;
}

bool EndPanelProcessImpl(PanelProcessParam& param)
{
    auto& processes = State().processes;
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        // A copy, since erasing the list entry may drop the last other reference while the process
        // is still needed below.
        std::shared_ptr<Process> process = *it;
        if (process->id != param.processId)
            continue;
        // Set before the rest so that a running target, which shares this object, reports itself
        // finished.
        process->ended = true;
        processes.erase(it);
        // Nothing of the panel is called any more: the requests that carried
        // its property manager forget their callbacks.
        for (auto& d : Documents3D()) {
            // Only requests that carry this process's manager are dropped; those of other panels
            // keep their callbacks.
            auto& request = d.second->request;
            if (request && request->manager && ManagerOf(request->manager.Get()) == process->manager.Get())
                request->Drop();
        }
        process->sink = nullptr;
        // Ids start at 1, so ending the same record a second time finds nothing and returns false.
        param.processId = 0;
        return true;
    }
    return false;
}

void StopCurrentProcessImpl(int)
{
    auto& processes = State().processes;
    // Only the newest process that has not ended is considered. If it is stopped already, the call
    // returns without touching an older one, and the button of the first stop is kept.
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
        if ((*it)->ended)
            continue;
        if (!(*it)->stopped) {
            (*it)->stopped = true;
            (*it)->stopButton = (*it)->pressedButton;
        }
        return;
    }
    throw ComError(E_UNEXPECTED, "no panel process to stop");
}

ComPtr<IUnknown> Document3DOf(IUnknown* document)
{
    auto doc = ComPtr<IDocument>::QueryFrom(document);
    // Null for anything but an open part document. The object is then found by the document's
    // reference, or made on first request.
    if (!doc || !doc->IsOpen() || doc->Type() != kDocumentPart)
        return nullptr;
    int reference = doc->Reference();
    auto& documents = Documents3D();
    auto it = documents.find(reference);
    if (it == documents.end())
        it = documents.emplace(reference, MakeComObject<Document3DImpl>(reference)).first;
    return ComPtr<IUnknown>(static_cast<IDocument3D*>(it->second.Get()));
}

ComPtr<IModelEntity> FaceEntity(IDocument* document, int faceId)
{
    if (!document || !document->IsOpen())
        return nullptr;
    auto part = document->TopPart();
    return part ? part->ModelObject(kObjectFace, faceId) : nullptr;
}

// Counts processes begun and not yet ended, including stopped ones and those whose request is not
// running.
int RunningPanelProcesses()
{
    return static_cast<int>(State().processes.size());
}

int LastPickAnswer()
{
    return State().lastPick;
}

// A text picture of the panel, one line per tab and control, with line breaks in the panel caption
// turned into blanks. It only reads, and the indices printed are those of the "#<tab>.<index>"
// keys.
std::string DumpPanel(IPropertyManager* manager)
{
    PropertyManagerImpl* m = ManagerOf(manager);
    if (!m)
        return "panel: none\n";
    std::string caption = U8(m->Caption());
    std::replace(caption.begin(), caption.end(), '\n', ' ');
    std::string out = "panel \"" + caption + "\" mode " + std::to_string(m->PanelMode()) + "\n";
    for (size_t t = 0; t < m->tabs.size(); ++t) {
        TabImpl& tab = *m->tabs[t];
        out += "  tab " + std::to_string(t) + " \"" + U8(tab.Caption()) + "\"" + (tab.Expanded() ? " expanded" : "") +
               (tab.Visible() ? "" : " hidden") + "\n";
        for (size_t i = 0; i < tab.controls->items.size(); ++i) {
            ControlImpl& c = *tab.controls->items[i];
            out += "    " + std::to_string(i) + " " + KindText(c.kind_) + " \"" + U8(c.caption_) + "\"";
            if (!c.name_.empty())
                out += " name \"" + U8(c.name_) + "\"";
            // These three kinds have no single value; for a grid neither its size nor its cells
            // are printed.
            if (c.kind_ != kControlSeparator && c.kind_ != kControlButton && c.kind_ != kControlGrid)
                out += " = \"" + c.ValueText() + "\"";
            if (IsCombo(c.kind_) || c.kind_ == kControlList)
                out += " (" + std::to_string(c.items_.size()) + (c.kind_ == kControlList ? " rows)" : " items)");
            out += std::string(c.visible_ ? "" : " hidden") + (c.enabled_ ? "" : " disabled") +
                   (c.readOnly_ ? " read-only" : "") + "\n";
        }
    }
    return out;
}

void ResetPanels()
{
    auto& state = State();
    // The list is moved out first, so that code run while sinks and managers are released finds an
    // empty state. The clear afterwards is needed because a moved-from vector is not promised to
    // be empty. The id counter goes on, so an old id cannot match a process begun later.
    auto processes = std::move(state.processes);
    state.processes.clear();
    for (auto& p : processes) {
        // A RunRequest still on the stack shares the object and sees by this flag that its panel
        // is over.
        p->ended = true;
        p->sink = nullptr;
    }
    state.lastPick = 0;
    // Emptied in the same way; the documents and their requests are released when this local map
    // goes out of scope.
    auto documents = std::move(Documents3D());
    Documents3D().clear();
}

} // namespace zavek::host
