// Controls on Qt widgets. The model keeps the control parent tree (controls(), in insertion
// order) apart from the owner tree and mirrors it to QWidget parents; geometry, Align and
// Anchors are computed by the model, so hidden and offscreen forms lay out the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "vel/components/component.h"

class QMenu;
class QImage;

namespace vel::components {

class TPopupMenu;
class ControlHook;

enum TAlign : int32_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchor : uint32_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// TColor ($00BBGGRR; system colours $FF0000xx) as a Qt colour; invalid for clNone and clDefault.
QColor toQColor(int32_t color);
// A font's Qt form: MS Sans Serif, Tahoma and Arial become Liberation Sans, negative heights are pixels.
class TFont;
QFont toQFont(const TFont& font);
// Decodes a stored graphic: TBitmap and TJPEGImage data (size-prefixed), else a null image.
QImage decodeGraphic(const TGraphicData& g);
// "\r\n" shown as one line break.
QString displayText(const std::string& caption);

class TControl : public Component {
    VEL_OBJECT(TControl)
public:
    explicit TControl(Component* owner);
    // Frees the child controls (last first), then the widget.
    ~TControl() override;

    QWidget* widget() const { return widget_; }
    TControl* parent() const { return parent_; }
    void setParent(TControl* parent);
    const std::vector<TControl*>& controls() const { return controls_; }

    int32_t left() const { return bounds_.x(); }
    int32_t top() const { return bounds_.y(); }
    int32_t width() const { return bounds_.width(); }
    int32_t height() const { return bounds_.height(); }
    QRect bounds() const { return bounds_; }
    void setLeft(int32_t v) { setBounds(v, top(), width(), height()); }
    void setTop(int32_t v) { setBounds(left(), v, width(), height()); }
    void setWidth(int32_t v) { setBounds(left(), top(), v, height()); }
    void setHeight(int32_t v) { setBounds(left(), top(), width(), v); }
    void setBounds(int32_t l, int32_t t, int32_t w, int32_t h);

    int32_t align() const { return align_; }
    void setAlign(int32_t a);
    uint32_t anchors() const { return anchors_; }
    void setAnchors(uint32_t a);
    bool visible() const { return visible_; }
    void setVisible(bool v);
    bool enabled() const { return enabled_; }
    void setEnabled(bool v);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string c);
    int32_t color() const { return color_; }
    void setColor(int32_t c);
    bool parentColor() const { return parentColor_; }
    void setParentColor(bool v);
    TFont& font() { return font_; }
    bool parentFont() const { return parentFont_; }
    void setParentFont(bool v);
    const std::string& hint() const { return hint_; }
    void setHint(std::string h);
    int32_t cursor() const { return cursor_; }
    void setCursor(int32_t c);
    ComponentRef& popupMenuRef() { return popupMenu_; }

    // Lays out the child controls: Align in the order top, bottom, left, right, client, then
    // Anchors against the size the parent had when each child's bounds were set.
    void realign();
    // The area Align fills (the whole control less borders and captions).
    virtual QRect alignRect() const;

    bool acceptChild(Component* child) override;
    std::vector<Component*> streamChildren() const override;
    void loaded() override;

    // Fires OnClick (buttons and mouse clicks end here).
    virtual void click();

protected:
    void setWidget(QWidget* w);
    virtual void captionChanged();
    virtual void colorChanged();
    virtual void fontChanged();
    // After Enabled or Visible changed (not called when the value written equals the old one).
    virtual void enabledChanged() {}
    virtual void visibleChanged() {}
    // Places a child control's widget (a page control makes tabs of its sheets).
    virtual void attachChild(TControl* child);
    virtual void detachChild(TControl* child);
    // Whether mouse clicks on the widget fire OnClick (buttons use their own signal).
    virtual bool clicksFromMouse() const { return true; }
    virtual void applyGeometry();
    // After the child controls are aligned: places content the model does not hold as controls.
    virtual void layoutContent() {}

private:
    friend class ControlHook;
    void updateAnchorReference();
    void parentFontChanged();
    void widgetResized(const QSize& size);
    void widgetDestroyed();

    QPointer<QWidget> widget_;
    std::unique_ptr<ControlHook> hook_;
    TControl* parent_ = nullptr;
    std::vector<TControl*> controls_;
    QRect bounds_{0, 0, 0, 0};
    int32_t align_ = alNone;
    uint32_t anchors_ = akLeft | akTop;
    QSize anchorParentSize_;
    QRect anchorRect_;
    bool fontSync_ = false;
    bool anchorValid_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    bool inAlign_ = false;
    bool destroyingControl_ = false;
    std::string caption_;
    int32_t color_ = static_cast<int32_t>(0xFF00000F);  // clBtnFace
    bool parentColor_ = false;
    TFont font_;
    bool parentFont_ = true;
    std::string hint_;
    int32_t cursor_ = 0;
    ComponentRef popupMenu_;
};

// ---- roots

class TForm : public TControl {
    VEL_OBJECT(TForm)
public:
    // Forms belong to the application unless another owner is given.
    explicit TForm(Component* owner = nullptr);
    int32_t clientWidth() const { return width(); }
    int32_t clientHeight() const { return height(); }

protected:
    void captionChanged() override;
};

class TFrame : public TControl {
    VEL_OBJECT(TFrame)
public:
    explicit TFrame(Component* owner);
};

// ---- windowed and graphic controls

class TCustomPanel : public TControl {
    VEL_OBJECT(TCustomPanel)
public:
    explicit TCustomPanel(Component* owner);
    int32_t bevelInner = 0;   // bvNone
    int32_t bevelOuter = 2;   // bvRaised
    int32_t bevelWidth = 1;
    int32_t borderWidth = 0;
    int32_t alignment = 2;    // taCenter
    QRect alignRect() const override;
    void bevelsChanged();

protected:
    void captionChanged() override;
};

class TPanel : public TCustomPanel {
    VEL_OBJECT(TPanel)
public:
    using TCustomPanel::TCustomPanel;
};

class TLabel : public TControl {
    VEL_OBJECT(TLabel)
public:
    explicit TLabel(Component* owner);
    ComponentRef focusControl;
    int32_t alignment() const { return alignment_; }
    void setAlignment(int32_t a);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool w);

protected:
    void captionChanged() override;

private:
    int32_t alignment_ = 0;  // taLeftJustify
    bool wordWrap_ = false;
};

class TStaticText : public TLabel {
    VEL_OBJECT(TStaticText)
public:
    using TLabel::TLabel;
};

class TEdit : public TControl {
    VEL_OBJECT(TEdit)
public:
    explicit TEdit(Component* owner);
    std::string text() const;
    void setText(const std::string& t);
    bool readOnly() const;
    void setReadOnly(bool r);
    int32_t maxLength() const;
    void setMaxLength(int32_t n);
};

class TMemo : public TControl {
    VEL_OBJECT(TMemo)
public:
    explicit TMemo(Component* owner);
    TStrings lines;
    bool readOnly() const;
    void setReadOnly(bool r);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool w);

private:
    bool wordWrap_ = true;
    bool syncing_ = false;
};

class TButton : public TControl {
    VEL_OBJECT(TButton)
public:
    explicit TButton(Component* owner);
    TBitmap glyph;  // TBitBtn publishes it
    int32_t modalResult = 0;

protected:
    void captionChanged() override;
    bool clicksFromMouse() const override { return false; }
    void glyphChanged();
};

class TBitBtn : public TButton {
    VEL_OBJECT(TBitBtn)
public:
    using TButton::TButton;
};

class TSpeedButton : public TControl {
    VEL_OBJECT(TSpeedButton)
public:
    explicit TSpeedButton(Component* owner);
    TBitmap glyph;
    bool down() const;
    void setDown(bool d);
    int32_t groupIndex = 0;

protected:
    void captionChanged() override;
    bool clicksFromMouse() const override { return false; }
};

class TCheckBox : public TControl {
    VEL_OBJECT(TCheckBox)
public:
    explicit TCheckBox(Component* owner);
    bool checked() const;
    void setChecked(bool c);
    int32_t state() const;  // cbUnchecked, cbChecked, cbGrayed
    void setState(int32_t s);
    bool allowGrayed() const;
    void setAllowGrayed(bool a);

protected:
    void captionChanged() override;
    bool clicksFromMouse() const override { return false; }
};

class TRadioButton : public TControl {
    VEL_OBJECT(TRadioButton)
public:
    explicit TRadioButton(Component* owner);
    bool checked() const;
    void setChecked(bool c);

protected:
    void captionChanged() override;
    bool clicksFromMouse() const override { return false; }
};

class TListBox : public TControl {
    VEL_OBJECT(TListBox)
public:
    explicit TListBox(Component* owner);
    TStrings items;
    int32_t itemIndex() const;
    void setItemIndex(int32_t i);
};

class TComboBox : public TControl {
    VEL_OBJECT(TComboBox)
public:
    explicit TComboBox(Component* owner);
    TStrings items;
    int32_t itemIndex() const;
    void setItemIndex(int32_t i);
    std::string text() const;
    void setText(const std::string& t);
    int32_t style = 0;  // csDropDown
    void setStyle(int32_t s);

private:
    bool syncing_ = false;
};

class TGroupBox : public TControl {
    VEL_OBJECT(TGroupBox)
public:
    explicit TGroupBox(Component* owner);
    QRect alignRect() const override;

protected:
    void captionChanged() override;
};

class TCustomRadioGroup : public TControl {
    VEL_OBJECT(TCustomRadioGroup)
public:
    explicit TCustomRadioGroup(Component* owner);
    TStrings items;
    int32_t itemIndex() const { return itemIndex_; }
    void setItemIndex(int32_t i);
    int32_t columns() const { return columns_; }
    void setColumns(int32_t c);
    QRect alignRect() const override;
    // The radio button widgets, one per item.
    int buttonCount() const;
    void loaded() override;

protected:
    void captionChanged() override;
    void rebuildButtons();
    void layoutContent() override;
    bool clicksFromMouse() const override { return false; }

private:
    int32_t itemIndex_ = -1;
    int32_t columns_ = 1;
};

class TRadioGroup : public TCustomRadioGroup {
    VEL_OBJECT(TRadioGroup)
public:
    using TCustomRadioGroup::TCustomRadioGroup;
};

class TTabSheet;

class TPageControl : public TControl {
    VEL_OBJECT(TPageControl)
public:
    explicit TPageControl(Component* owner);
    ~TPageControl() override;
    ComponentRef activePage;
    std::vector<TTabSheet*> pages() const;
    QRect alignRect() const override;

protected:
    void layoutContent() override;
    void attachChild(TControl* child) override;
    void detachChild(TControl* child) override;
    bool clicksFromMouse() const override { return false; }

private:
    friend class TTabSheet;
    void showActivePage();
    bool syncing_ = false;
};

class TTabSheet : public TControl {
    VEL_OBJECT(TTabSheet)
public:
    explicit TTabSheet(Component* owner);
    TPageControl* pageControl() const;
    int32_t pageIndex() const;
    void setPageIndex(int32_t i);
    bool tabVisible = true;

protected:
    void captionChanged() override;
    void applyGeometry() override {}  // the page control's stack places the sheet
};

class TImage : public TControl {
    VEL_OBJECT(TImage)
public:
    explicit TImage(Component* owner);
    TPicture picture;
    bool stretch() const { return stretch_; }
    void setStretch(bool s);
    // Whether the picture was decoded for display (BMP and JPEG).
    bool hasImage() const;

protected:
    // Only the picture is painted; elsewhere the parent shows through whatever Color is.
    void colorChanged() override;

private:
    void pictureChanged();
    bool stretch_ = false;
};

class TShape : public TControl {
    VEL_OBJECT(TShape)
public:
    explicit TShape(Component* owner);
    TPen pen;
    TBrush brush;
    int32_t shape = 0;  // stRectangle

protected:
    // The shape paints only its figure; around it the parent shows through whatever Color is.
    void colorChanged() override;
};

class TBevel : public TControl {
    VEL_OBJECT(TBevel)
public:
    explicit TBevel(Component* owner);
    int32_t shape = 0;  // bsBox
    int32_t style = 0;  // bsLowered

protected:
    // The bevel paints only its lines; between them the parent shows through whatever Color is.
    void colorChanged() override;
};

// ---- menus and store-only components

class TMenuItem : public Component {
    VEL_OBJECT(TMenuItem)
public:
    explicit TMenuItem(Component* owner);
    ~TMenuItem() override;
    QAction* action() const { return action_; }
    const std::vector<TMenuItem*>& items() const { return items_; }
    void add(TMenuItem* item);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string c);
    bool acceptChild(Component* child) override;
    std::vector<Component*> streamChildren() const override;

private:
    friend class TPopupMenu;
    void detach();
    QAction* action_;
    std::unique_ptr<QMenu> submenu_;
    std::string caption_;
    std::vector<TMenuItem*> items_;
    Component* menuParent_ = nullptr;
};

class TPopupMenu : public Component {
    VEL_OBJECT(TPopupMenu)
public:
    explicit TPopupMenu(Component* owner);
    ~TPopupMenu() override;
    QMenu* menu() const { return menu_.get(); }
    const std::vector<TMenuItem*>& items() const { return items_; }
    void add(TMenuItem* item);
    // The control whose context menu this is showing (set before each popup).
    ComponentRef popupComponent;
    bool acceptChild(Component* child) override;
    std::vector<Component*> streamChildren() const override;

private:
    friend class TMenuItem;
    std::unique_ptr<QMenu> menu_;
    std::vector<TMenuItem*> items_;
};

class TScripter : public Component {
    VEL_OBJECT(TScripter)
public:
    using Component::Component;
};

class TVBLang : public Component {
    VEL_OBJECT(TVBLang)
public:
    using Component::Component;
};

// Registers the persistent classes, TForm, TFrame, the standard controls with their abstract
// ancestors, the menus and the store-only components (idempotent).
void registerStandardClasses();

}  // namespace vel::components
