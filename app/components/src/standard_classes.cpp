// The reflection tables of the standard controls.
#include "vel/components/controls.h"

namespace vel::components {

namespace {

// Registers the reflection tables for the standard controls. Each chained call on a class macro
// publishes one member: its name, a getter and setter (or a value kept by name), and a trailing
// default. Enumerations and sets take their identifiers from the string vectors here, and a stored
// integer is an index into its list, so 0 for Align means "alNone" and 5 means "alClient".
// registerStandardClasses fills the abstract bases through controlMembers before the concrete
// controls that name them as parents by string.
const std::vector<std::string> kAlign = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
// Names for the Anchors set. A set value can hold several of these at once, and the TControl
// default holds akLeft together with akTop.
const std::vector<std::string> kAnchors = {"akLeft", "akTop", "akRight", "akBottom"};
// Index order matters outside this table. TLabel::setAlignment and PanelWidget both treat 1 as
// right and 2 as centered, which matches "taRightJustify" and "taCenter" here.
const std::vector<std::string> kAlignment = {"taLeftJustify", "taRightJustify", "taCenter"};
const std::vector<std::string> kBiDi = {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"};
const std::vector<std::string> kDragKind = {"dkDrag", "dkDock"};
const std::vector<std::string> kDragMode = {"dmManual", "dmAutomatic"};
// PanelWidget paints 0 as no bevel, 1 as lowered and 2 as raised, which follows the order of this
// list.
const std::vector<std::string> kBevelCut = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
const std::vector<std::string> kBorderStyle = {"bsNone", "bsSingle"};
const std::vector<std::string> kTextLayout = {"tlTop", "tlCenter", "tlBottom"};
// Shared by TBitBtn and TSpeedButton, so both read a stored Layout of 0 as "blGlyphLeft".
const std::vector<std::string> kButtonLayout = {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"};
// clBtnFace is the base default for Color in the TControl table. clWindow replaces it for the
// edit, memo, list box and combo box, whose constructors also call setColor(clWindow) so a new
// control starts at its table default.
constexpr int32_t clBtnFace = static_cast<int32_t>(0xFF00000F);
constexpr int32_t clWindow = static_cast<int32_t>(0xFF000005);

// Members every control publishes somewhere in the platform's tables.
void controlMembers() {
    // In TControl's table, prop entries go through real accessors. Stored entries have no C++
    // field and keep their value by name, as the DragCursor lambdas show: a control that never set
    // DragCursor reads back -12 through storedValue. Color and Font each carry a storedWhen test,
    // so they are written only while ParentColor or ParentFont is false.
    VEL_ABSTRACT_CLASS_UNDER(TControl, "TComponent")
        .prop("Left", &TControl::left, &TControl::setLeft)
        .prop("Top", &TControl::top, &TControl::setTop)
        .prop("Width", &TControl::width, &TControl::setWidth)
        .prop("Height", &TControl::height, &TControl::setHeight)
        .enumeration("Align", kAlign, &TControl::align, &TControl::setAlign, 0)
        .set("Anchors", kAnchors, &TControl::anchors, &TControl::setAnchors, akLeft | akTop)
        .storedEnum("BiDiMode", kBiDi, 0)
        .stored("ParentBiDiMode", true)
        .stored("AutoSize", false)
        .stored("Constraints.MaxHeight", int32_t{0})
        .stored("Constraints.MaxWidth", int32_t{0})
        .stored("Constraints.MinHeight", int32_t{0})
        .stored("Constraints.MinWidth", int32_t{0})
        .idents("Color", colorIdents(), &TControl::color, &TControl::setColor, clBtnFace)
        .storedWhen([](TControl& c) { return !c.parentColor(); })
        .idents("Cursor", cursorIdents(), &TControl::cursor, &TControl::setCursor, 0)
        .idents("DragCursor", cursorIdents(), [](TControl& c) { return static_cast<int32_t>(c.storedValue("DragCursor", Value::of(int64_t{-12})).toInteger()); },
                [](TControl& c, int32_t v) { c.setStoredValue("DragCursor", Value::of(v)); }, -12)
        .storedEnum("DragKind", kDragKind, 0)
        .storedEnum("DragMode", kDragMode, 0)
        .prop("Enabled", &TControl::enabled, &TControl::setEnabled, true)
        .object("Font", [](TControl& c) { return &c.font(); })
        .storedWhen([](TControl& c) { return !c.parentFont(); })
        .stored("HelpContext", int32_t{0})
        .prop("Hint", &TControl::hint, &TControl::setHint)
        .prop("ParentColor", &TControl::parentColor, &TControl::setParentColor, false)
        .prop("ParentFont", &TControl::parentFont, &TControl::setParentFont, true)
        .stored("ParentShowHint", true)
        .ref("PopupMenu", "TPopupMenu", &TControl::popupMenuRef)
        .stored("ShowHint", false)
        .prop("Visible", &TControl::visible, &TControl::setVisible, true)
        .events({"OnCanResize", "OnClick", "OnConstrainedResize", "OnContextPopup", "OnDblClick", "OnDragDrop",
                 "OnDragOver", "OnEndDock", "OnEndDrag", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnResize",
                 "OnStartDock", "OnStartDrag"});
    // Adds the focus, docking and keyboard members of windowed controls. TabOrder defaults to -1
    // and TabStop to false.
    VEL_ABSTRACT_CLASS("TWinControl", "TControl", TControl)
        .stored("Ctl3D", true)
        .stored("ParentCtl3D", true)
        .stored("DockSite", false)
        .stored("UseDockManager", true)
        .stored("ParentBackground", true)
        .stored("TabOrder", int32_t{-1})
        .stored("TabStop", false)
        .events({"OnDockDrop", "OnDockOver", "OnEnter", "OnExit", "OnGetSiteInfo", "OnKeyDown", "OnKeyPress",
                 "OnKeyUp", "OnUnDock"});
    // These bases publish nothing new. They exist so concrete classes below, such as TEdit under
    // "TCustomEdit" or TLabel under "TCustomLabel", can name them as parents.
    VEL_ABSTRACT_CLASS("TGraphicControl", "TControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomControl", "TWinControl", TControl);
    // Forms and frames inherit AutoScroll, which defaults to true, through this base.
    VEL_ABSTRACT_CLASS("TScrollingWinControl", "TWinControl", TControl)
        .stored("AutoScroll", true);
    VEL_ABSTRACT_CLASS("TButtonControl", "TWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomEdit", "TWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomMemo", "TCustomEdit", TControl);
    VEL_ABSTRACT_CLASS("TCustomListControl", "TWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomMultiSelectListControl", "TCustomListControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomListBox", "TCustomMultiSelectListControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomCombo", "TCustomListControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomComboBox", "TCustomCombo", TControl);
    VEL_ABSTRACT_CLASS("TCustomCheckBox", "TButtonControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomGroupBox", "TCustomControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomLabel", "TGraphicControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomStaticText", "TWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomTabControl", "TWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomForm", "TScrollingWinControl", TControl);
    VEL_ABSTRACT_CLASS("TCustomFrame", "TScrollingWinControl", TControl);
    // Registered over Component rather than TControl, because TPopupMenu is built from Component
    // and has no control accessors.
    VEL_ABSTRACT_CLASS("TMenu", "TComponent", Component);
}

}  // namespace

// Each concrete class is registered after the abstract base it names, and that base comes from
// controlMembers.
void registerStandardClasses() {
    // Runs first, ahead of the control tables that name "TComponent" as their parent.
    registerPersistentClasses();
    controlMembers();

    // ClientWidth and ClientHeight read the client size but write through setWidth and setHeight.
    // They are notStored, so only Width and Height go to the stream. Caption drives the window
    // title through TForm::captionChanged.
    VEL_CLASS_UNDER(TForm, "TCustomForm")
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .prop("ClientWidth", &TForm::clientWidth, &TControl::setWidth)
        .notStored()
        .prop("ClientHeight", &TForm::clientHeight, &TControl::setHeight)
        .notStored()
        .events({"OnCreate", "OnDestroy", "OnShow", "OnHide", "OnClose", "OnCloseQuery", "OnActivate"});
    // Adds no members; everything a frame publishes comes from its bases.
    VEL_CLASS_UNDER(TFrame, "TCustomFrame");

    // Each panel setter assigns its field and then calls bevelsChanged, which realigns the
    // children (alignRect depends on these fields) and repaints. Defaults are 2 for Alignment
    // ("taCenter"), 2 for BevelOuter ("bvRaised"), 0 for BevelInner and 1 for BevelWidth.
    VEL_ABSTRACT_CLASS_UNDER(TCustomPanel, "TCustomControl")
        .enumeration("Alignment", kAlignment, [](TCustomPanel& p) { return p.alignment; },
                     [](TCustomPanel& p, int32_t v) { p.alignment = v; p.bevelsChanged(); }, 2)
        .enumeration("BevelInner", kBevelCut, [](TCustomPanel& p) { return p.bevelInner; },
                     [](TCustomPanel& p, int32_t v) { p.bevelInner = v; p.bevelsChanged(); }, 0)
        .enumeration("BevelOuter", kBevelCut, [](TCustomPanel& p) { return p.bevelOuter; },
                     [](TCustomPanel& p, int32_t v) { p.bevelOuter = v; p.bevelsChanged(); }, 2)
        .prop("BevelWidth", [](TCustomPanel& p) { return p.bevelWidth; },
              [](TCustomPanel& p, int32_t v) { p.bevelWidth = v; p.bevelsChanged(); }, 1)
        .prop("BorderWidth", [](TCustomPanel& p) { return p.borderWidth; },
              [](TCustomPanel& p, int32_t v) { p.borderWidth = v; p.bevelsChanged(); }, 0)
        .storedEnum("BorderStyle", kBorderStyle, 0)
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .stored("FullRepaint", true)
        .stored("Locked", false);
    // TPanel publishes exactly the TCustomPanel members, with nothing of its own.
    VEL_CLASS(TPanel, TCustomPanel);

    // These accessors receive a TControl& and cast it to TLabel by reference. A control that is
    // not a TLabel therefore makes the cast throw std::bad_cast instead of returning null.
    VEL_ABSTRACT_CLASS("TCustomLabel", "TGraphicControl", TControl)
        .enumeration("Alignment", kAlignment, [](TControl& c) { return dynamic_cast<TLabel&>(c).alignment(); },
                     [](TControl& c, int32_t v) { dynamic_cast<TLabel&>(c).setAlignment(v); }, 0)
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .ref("FocusControl", "TWinControl", [](TControl& c) -> ComponentRef& { return dynamic_cast<TLabel&>(c).focusControl; })
        .storedEnum("Layout", kTextLayout, 0)
        .stored("ShowAccelChar", true)
        .stored("Transparent", false)
        .prop("WordWrap", [](TControl& c) { return dynamic_cast<TLabel&>(c).wordWrap(); },
              [](TControl& c, bool v) { dynamic_cast<TLabel&>(c).setWordWrap(v); }, false);
    // ParentColor defaults to true here, matching the TLabel constructor's setParentColor(true).
    // Color is then written only after ParentColor has been turned off.
    VEL_CLASS_UNDER(TLabel, "TCustomLabel")
        .prop("ParentColor", &TControl::parentColor, &TControl::setParentColor, true);
    // Unlike TCustomLabel, Transparent defaults to true here. BorderStyle uses its own three-name
    // list, where 0 is "sbsNone".
    VEL_CLASS_UNDER(TStaticText, "TCustomStaticText")
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .enumeration("Alignment", kAlignment, &TLabel::alignment, &TLabel::setAlignment, 0)
        .storedEnum("BorderStyle", {"sbsNone", "sbsSingle", "sbsSunken"}, 0)
        .ref("FocusControl", "TWinControl", [](TLabel& l) -> ComponentRef& { return l.focusControl; })
        .stored("ShowAccelChar", true)
        .stored("Transparent", true);

    // Color defaults to clWindow, and storedWhen writes it only while ParentColor is false.
    // BorderStyle 1 is "bsSingle". MaxLength 0 means no limit through TEdit's 32767 mapping.
    VEL_CLASS_UNDER(TEdit, "TCustomEdit")
        .idents("Color", colorIdents(), &TControl::color, &TControl::setColor, clWindow)
        .storedWhen([](TEdit& c) { return !c.parentColor(); })
        .stored("AutoSelect", true)
        .storedEnum("BorderStyle", kBorderStyle, 1)
        .storedEnum("CharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}, 0)
        .prop("MaxLength", &TEdit::maxLength, &TEdit::setMaxLength, 0)
        .prop("ReadOnly", &TEdit::readOnly, &TEdit::setReadOnly, false)
        .prop("Text", &TEdit::text, &TEdit::setText)
        .event("OnChange");
    // Lines is an object property that TMemo keeps mirrored into its editor. WordWrap defaults to
    // true, while Alignment, MaxLength, WantReturns and WantTabs are kept by name only.
    VEL_CLASS_UNDER(TMemo, "TCustomMemo")
        .idents("Color", colorIdents(), &TControl::color, &TControl::setColor, clWindow)
        .storedWhen([](TMemo& c) { return !c.parentColor(); })
        .storedEnum("Alignment", kAlignment, 0)
        .object("Lines", [](TMemo& m) { return &m.lines; })
        .stored("MaxLength", int32_t{0})
        .prop("ReadOnly", &TMemo::readOnly, &TMemo::setReadOnly, false)
        .storedEnum("ScrollBars", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}, 0)
        .stored("WantReturns", true)
        .stored("WantTabs", false)
        .prop("WordWrap", &TMemo::wordWrap, &TMemo::setWordWrap, true)
        .event("OnChange");

    // ModalResult reads and writes a plain field with no widget effect, defaulting to 0.
    VEL_CLASS_UNDER(TButton, "TButtonControl")
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .stored("Cancel", false)
        .stored("Default", false)
        .prop("ModalResult", [](TButton& b) { return b.modalResult; }, [](TButton& b, int32_t v) { b.modalResult = v; }, 0);
    // The Glyph object's changes reach the button icon through the onChange hook set in the
    // TButton constructor. Margin -1, NumGlyphs 1 and Spacing 4 are kept by name only.
    VEL_CLASS(TBitBtn, TButton)
        .object("Glyph", [](TBitBtn& b) { return &b.glyph; })
        .storedEnum("Kind", {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry",
                             "bkIgnore", "bkAll"}, 0)
        .storedEnum("Layout", kButtonLayout, 0)
        .stored("Margin", int32_t{-1})
        .stored("NumGlyphs", int32_t{1})
        .stored("Spacing", int32_t{4});
    // Down writes through setDown, which makes the button checkable only while it is down or
    // GroupIndex is not 0. Writing GroupIndex alone changes the field but not checkability; that
    // waits for the next Down write.
    VEL_CLASS_UNDER(TSpeedButton, "TGraphicControl")
        .stored("AllowAllUp", false)
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .prop("Down", &TSpeedButton::down, &TSpeedButton::setDown, false)
        .stored("Flat", false)
        .object("Glyph", [](TSpeedButton& b) { return &b.glyph; })
        .prop("GroupIndex", [](TSpeedButton& b) { return b.groupIndex; }, [](TSpeedButton& b, int32_t v) { b.groupIndex = v; }, 0)
        .storedEnum("Layout", kButtonLayout, 0)
        .stored("Margin", int32_t{-1})
        .stored("NumGlyphs", int32_t{1})
        .stored("Spacing", int32_t{4})
        .stored("Transparent", true);
    // State is notStored, so only Checked persists, and a grayed box reloads unchecked unless
    // State is set again. Alignment has two names, and its default 1 is "taRightJustify".
    VEL_CLASS_UNDER(TCheckBox, "TCustomCheckBox")
        .storedEnum("Alignment", {"taLeftJustify", "taRightJustify"}, 1)
        .prop("AllowGrayed", &TCheckBox::allowGrayed, &TCheckBox::setAllowGrayed, false)
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .prop("Checked", &TCheckBox::checked, &TCheckBox::setChecked, false)
        .enumeration("State", {"cbUnchecked", "cbChecked", "cbGrayed"}, &TCheckBox::state, &TCheckBox::setState, 0)
        .notStored();
    // Same two-name Alignment as TCheckBox. Checked is the only state stored.
    VEL_CLASS_UNDER(TRadioButton, "TButtonControl")
        .storedEnum("Alignment", {"taLeftJustify", "taRightJustify"}, 1)
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .prop("Checked", &TRadioButton::checked, &TRadioButton::setChecked, false);

    // ItemIndex is notStored, so a loaded list box starts with no current row (-1). ItemHeight
    // defaults to 13, and Columns, MultiSelect, Sorted and Style are kept by name only.
    VEL_CLASS_UNDER(TListBox, "TCustomListBox")
        .idents("Color", colorIdents(), &TControl::color, &TControl::setColor, clWindow)
        .storedWhen([](TListBox& c) { return !c.parentColor(); })
        .stored("Columns", int32_t{0})
        .stored("ItemHeight", int32_t{13})
        .object("Items", [](TListBox& l) { return &l.items; })
        .prop("ItemIndex", &TListBox::itemIndex, &TListBox::setItemIndex, -1)
        .notStored()
        .stored("MultiSelect", false)
        .stored("Sorted", false)
        .storedEnum("Style", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable", "lbVirtual", "lbVirtualOwnerDraw"}, 0);
    // Style reads the field directly but writes through setStyle, which makes styles 0 and 1
    // editable. Both ItemIndex and Text are published, so a stream can carry either or both.
    VEL_CLASS_UNDER(TComboBox, "TCustomComboBox")
        .idents("Color", colorIdents(), &TControl::color, &TControl::setColor, clWindow)
        .storedWhen([](TComboBox& c) { return !c.parentColor(); })
        .enumeration("Style", {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"},
                     [](TComboBox& c) { return c.style; }, &TComboBox::setStyle, 0)
        .stored("DropDownCount", int32_t{8})
        .stored("ItemHeight", int32_t{13})
        .stored("MaxLength", int32_t{0})
        .stored("Sorted", false)
        .object("Items", [](TComboBox& c) { return &c.items; })
        .prop("ItemIndex", &TComboBox::itemIndex, &TComboBox::setItemIndex, -1)
        .prop("Text", &TComboBox::text, &TComboBox::setText)
        .event("OnChange");

    // Only Caption is added; the group box title shows it through captionChanged.
    VEL_CLASS_UNDER(TGroupBox, "TCustomGroupBox")
        .prop("Caption", &TControl::caption, &TControl::setCaption);
    // Columns defaults to 1 and ItemIndex to -1. Both setters range-check and relayout the buttons
    // built from Items.
    VEL_ABSTRACT_CLASS_UNDER(TCustomRadioGroup, "TCustomGroupBox")
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .prop("Columns", &TCustomRadioGroup::columns, &TCustomRadioGroup::setColumns, 1)
        .prop("ItemIndex", &TCustomRadioGroup::itemIndex, &TCustomRadioGroup::setItemIndex, -1)
        .object("Items", [](TCustomRadioGroup& g) { return &g.items; });
    // Publishes the TCustomRadioGroup members unchanged.
    VEL_CLASS(TRadioGroup, TCustomRadioGroup);

    // ActivePage is a reference restricted to TTabSheet. Assigning it switches the visible tab
    // through the onChange hook set in the TPageControl constructor. OnChanging is registered but
    // never fired.
    VEL_CLASS_UNDER(TPageControl, "TCustomTabControl")
        .ref<TTabSheet>("ActivePage", [](TPageControl& p) -> ComponentRef& { return p.activePage; })
        .stored("HotTrack", false)
        .stored("MultiLine", false)
        .stored("TabHeight", int32_t{0})
        .storedEnum("TabPosition", {"tpTop", "tpBottom", "tpLeft", "tpRight"}, 0)
        .stored("TabWidth", int32_t{0})
        .storedEnum("Style", {"tsTabs", "tsButtons", "tsFlatButtons"}, 0)
        .events({"OnChange", "OnChanging"});
    // PageIndex is notStored and its setter ignores the value, so sheet order comes only from the
    // order in which sheets are attached. TabVisible is a plain field defaulting to true.
    VEL_CLASS_UNDER(TTabSheet, "TWinControl")
        .prop("Caption", &TControl::caption, &TControl::setCaption)
        .stored("Highlighted", false)
        .stored("ImageIndex", int32_t{-1})
        .prop("PageIndex", &TTabSheet::pageIndex, &TTabSheet::setPageIndex)
        .notStored()
        .prop("TabVisible", [](TTabSheet& s) { return s.tabVisible; }, [](TTabSheet& s, bool v) { s.tabVisible = v; }, true)
        .events({"OnShow", "OnHide"});

    // Picture is decoded into the label each time it changes. Stretch switches scaled contents,
    // and Center, Proportional and Transparent are kept by name only.
    VEL_CLASS_UNDER(TImage, "TGraphicControl")
        .stored("Center", false)
        .stored("IncrementalDisplay", false)
        .object("Picture", [](TImage& i) { return &i.picture; })
        .stored("Proportional", false)
        .prop("Stretch", &TImage::stretch, &TImage::setStretch, false)
        .stored("Transparent", false);
    // The Shape setter repaints only when a widget exists. Brush and Pen repaint through their own
    // onChange hooks.
    VEL_CLASS_UNDER(TShape, "TGraphicControl")
        .object("Brush", [](TShape& s) { return &s.brush; })
        .object("Pen", [](TShape& s) { return &s.pen; })
        .enumeration("Shape", {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"},
                     [](TShape& s) { return s.shape; },
                     [](TShape& s, int32_t v) { s.shape = v; if (s.widget()) s.widget()->update(); }, 0);
    // Shape and Style both repaint on write. Style 1 is "bsRaised", which makes BevelWidget swap
    // its two colours.
    VEL_CLASS_UNDER(TBevel, "TGraphicControl")
        .enumeration("Shape", {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"},
                     [](TBevel& b) { return b.shape; },
                     [](TBevel& b, int32_t v) { b.shape = v; if (b.widget()) b.widget()->update(); }, 0)
        .enumeration("Style", {"bsLowered", "bsRaised"}, [](TBevel& b) { return b.style; },
                     [](TBevel& b, int32_t v) { b.style = v; if (b.widget()) b.widget()->update(); }, 0);

    // Every property except Caption reads and writes the item's QAction. Setting Checked true
    // makes the action checkable, while setting it false leaves checkability as it was, so a
    // checkable item stays checkable.
    VEL_CLASS_UNDER(TMenuItem, "TComponent")
        .prop("Caption", &TMenuItem::caption, &TMenuItem::setCaption)
        .prop("Checked", [](TMenuItem& m) { return m.action()->isChecked(); },
              [](TMenuItem& m, bool v) { m.action()->setCheckable(v || m.action()->isCheckable()); m.action()->setChecked(v); }, false)
        .prop("Enabled", [](TMenuItem& m) { return m.action()->isEnabled(); }, [](TMenuItem& m, bool v) { m.action()->setEnabled(v); }, true)
        .stored("GroupIndex", int32_t{0})
        .prop("Hint", [](TMenuItem& m) { return m.action()->statusTip().toStdString(); },
              [](TMenuItem& m, std::string v) { m.action()->setStatusTip(QString::fromStdString(v)); })
        .stored("ImageIndex", int32_t{-1})
        .stored("RadioItem", false)
        .stored("ShortCut", int32_t{0})
        .prop("Visible", [](TMenuItem& m) { return m.action()->isVisible(); }, [](TMenuItem& m, bool v) { m.action()->setVisible(v); }, true)
        .event("OnClick");
    // OnPopup is fired from the QMenu's aboutToShow signal in the TPopupMenu constructor.
    VEL_CLASS_UNDER(TPopupMenu, "TMenu")
        .storedEnum("Alignment", {"paLeft", "paRight", "paCenter"}, 0)
        .stored("AutoPopup", true)
        .event("OnPopup");

    // Registered with no published members of their own.
    VEL_CLASS_UNDER(TScripter, "TComponent");
    VEL_CLASS_UNDER(TVBLang, "TComponent");
}

}  // namespace vel::components
