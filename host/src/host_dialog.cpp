// The dialog model behind a GeHostDialog handle: window state, layout tree, menus, gadget values.
#include "host_dialog.h"

#include <charconv>
#include <sstream>
#include <variant>

namespace {

// These kind strings are used both to build elements and to match them later in searches and
// printing.
const char* const kGroup = "group";
const char* const kCustom = "custom";

// Renders a setting value as the text stored on a custom element. A double uses to_chars' shortest
// round-trip form, so 0.5 becomes "0.5".
std::string SettingValueText(const hh::SettingValue& value) {
  if (const auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto* w = std::get_if<int64_t>(&value)) return std::to_string(*w);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value));
  return std::string(buffer, result.ptr);
}

// Escapes a text for a double-quoted field of LayoutText.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes become \x plus two hex digits, so byte 0x01 prints as \x01. Bytes
        // from 0x80 upward pass through unchanged, which keeps UTF-8 text intact.
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool IsGadget(const GeHostElement& element) {
  // Groups, the root and any element with id 0 are never gadgets, so they never hold values and
  // FindGadget never returns them.
  return element.node.kind != kGroup && element.node.kind != "dialog" && element.node.id != 0;
}

// Depth-first, document order; the first match wins.
template <typename Pred>
GeHostElement* FindIn(GeHostElement& element, const Pred& pred) {
  // The element itself is tested before its children, which makes the search pre-order.
  if (pred(element)) return &element;
  for (auto& kid : element.kids)
    if (GeHostElement* found = FindIn(*kid, pred)) return found;
  return nullptr;
}

void Snapshot(const GeHostElement& element, hh::LayoutNode& out) {
  // The node is copied and its children list is rebuilt from the element's kids, so the snapshot
  // mirrors the live tree at this moment.
  out = element.node;
  out.children.clear();
  out.children.reserve(element.kids.size());
  for (const auto& kid : element.kids) {
    out.children.emplace_back();
    Snapshot(*kid, out.children.back());
  }
}

void PrintNode(const GeHostElement& element, int depth, std::ostringstream& out) {
  const hh::LayoutNode& n = element.node;
  // Indented two spaces per depth. The root prints only its kind, id and quoted text.
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << n.kind << ' ' << n.id << ' ' << Quote(n.text);
  if (n.kind != "dialog") {
    out << " flags=" << n.flags;
    if (n.kind == kGroup)
      out << " columns=" << n.columns << " rows=" << n.rows << " groupflags=" << n.groupFlags;
    out << " size=" << n.width << 'x' << n.height;
    // Groups print all four borders in the order left, top, right, bottom. Labels print only the
    // first.
    if (n.kind == kGroup)
      out << " border=" << n.border[0] << ',' << n.border[1] << ',' << n.border[2] << ',' << n.border[3];
    else if (n.kind == "label")
      out << " border=" << n.border[0];
    if (n.kind == kCustom) {
      out << " gui=" << n.guiType << " settings={";
      for (size_t i = 0; i < n.settings.size(); ++i)
        out << (i == 0 ? "" : ",") << n.settings[i].first << ':' << Quote(n.settings[i].second);
      out << "} image=" << Quote(n.image);
    }
    // The refresh count appears only after at least one LayoutRefresh of that group.
    if (n.refreshes > 0) out << " refreshed=" << n.refreshes;
  }
  out << '\n';
}

void PrintTree(const GeHostElement& element, int depth, std::ostringstream& out) {
  PrintNode(element, depth, out);
  for (const auto& kid : element.kids) PrintTree(*kid, depth + 1, out);
}

}  // namespace

GeHostDialog::GeHostDialog(hh::HeadlessHost::Impl& host, uint64_t serial, const GeDialogCallbacks* callbacks,
                           void* user)
    : host_(host), serial_(serial), callbacks_(callbacks), user_(user) {
  // Every dialog starts with an empty root, even before it is opened.
  ResetLayout();
}

GeHostDialog::~GeHostDialog() {
  // Forgets this dialog's elements so the host's liveElements keeps no pointers into the freed
  // tree.
  if (root_) Forget(*root_);
}

void GeHostDialog::ResetLayout() {
  // The old tree is forgotten before it is replaced. Menus, open groups and gadget values are
  // cleared along with it, and adds go to the new root again.
  if (root_) Forget(*root_);
  root_ = std::make_unique<GeHostElement>();
  root_->node.kind = "dialog";
  base_ = root_.get();
  openGroups_.clear();
  menus_.clear();
  openMenus_.clear();
  values_.clear();
  Changed();
}

void GeHostDialog::Forget(const GeHostElement& subtree) {
  // Removes the element from the host's live set and drops its gadget value, then does the same
  // for each child.
  host_.liveElements.erase(&subtree);
  if (IsGadget(subtree)) values_.erase(subtree.node.id);
  for (const auto& kid : subtree.kids) Forget(*kid);
}

// True only if the host still lists this dialog under its serial, compared by address.
bool GeHostDialog::StillHere() const { return host_.FindDialogBySerial(serial_) == this; }

int32_t GeHostDialog::Deliver(int32_t kind, const std::function<void(GeHostSettings&)>& fill) {
  // Returns 0 without building a message when the dialog is closed or has no message callback.
  if (!open_ || callbacks_ == nullptr || callbacks_->message == nullptr) return 0;
  GeHostSettings message(kind);
  if (fill) fill(message);
  GeHostSettings result(0);
  // The callback may free this dialog: nothing of it is read after the call.
  const GeDialogCallbacks* callbacks = callbacks_;
  void* user = user_;
  return callbacks->message(user, &message, &result);
}

// --- window ---

int32_t GeHostDialog::OpenWindow(int32_t pluginId, int32_t subId) {
  // Opening a dialog that is already open answers 1 and keeps its layout.
  if (open_) return 1;
  ResetLayout();
  open_ = true;
  pluginId_ = pluginId;
  subId_ = subId;
  Deliver(GE_MSG_LAYOUT, {});
  // Values are initialised only if the dialog is still listed after the layout message.
  if (!StillHere()) return 1;
  Deliver(GE_MSG_INIT_VALUES, {});
  return 1;
}

int32_t GeHostDialog::CloseWindow() {
  if (!open_) return 1;
  // The destroy message goes out while the dialog is still open, so its handler can still read
  // gadget values.
  Deliver(GE_MSG_DESTROY_WINDOW, {});
  if (StillHere()) CloseSilently();
  return 1;
}

void GeHostDialog::CloseSilently() {
  // Closes without sending any message to the plug-in.
  if (!open_) return;
  open_ = false;
  ResetLayout();
}

void GeHostDialog::Close() {
  if (!open_) return;
  const int32_t keep = Deliver(GE_MSG_ASK_CLOSE, {});
  // An answer of 1 keeps the window open. Any other answer, including the 0 given when there is no
  // callback, goes on to CloseWindow.
  if (!StillHere() || keep == 1) return;
  CloseWindow();
}

void GeHostDialog::DeliverCore(int32_t id, intptr_t p1, intptr_t p2) {
  Deliver(GE_MSG_CORE, [&](GeHostSettings& message) {
    message.Set(GE_KEY_CORE_ID, id);
    // The pointer-sized parameters are stored as 64-bit values.
    message.Set(GE_KEY_CORE_P1, static_cast<int64_t>(p1));
    message.Set(GE_KEY_CORE_P2, static_cast<int64_t>(p2));
  });
}

int32_t GeHostDialog::Press(int32_t id, int32_t qualifier) {
  // Returns the callback's own answer, or 0 when none is delivered.
  return Deliver(GE_MSG_ACTION, [&](GeHostSettings& message) {
    message.Set(GE_KEY_ELEMENT_ID, id);
    message.Set(GE_KEY_QUALIFIER, qualifier);
  });
}

// --- menus ---

void GeHostDialog::MenuClear() {
  menus_.clear();
  openMenus_.clear();
  Changed();
}

void GeHostDialog::MenuBeginSub(const std::string& title) {
  hh::MenuNode menu;
  menu.title = title;
  menus_.push_back(std::move(menu));
  // Sub-menus are kept flat in menus_. openMenus_ is a stack of indexes, so a nested sub-menu
  // becomes its own entry in the list.
  openMenus_.push_back(menus_.size() - 1);
  Changed();
}

void GeHostDialog::MenuAddItem(int32_t id, const std::string& text) {
  if (openMenus_.empty()) {
    // Items outside any sub-menu sit in an untitled menu of their own.
    if (menus_.empty() || !menus_.back().title.empty()) menus_.emplace_back();
    menus_.back().items.emplace_back(id, text);
  } else {
    menus_[openMenus_.back()].items.emplace_back(id, text);
  }
  Changed();
}

void GeHostDialog::MenuEndSub() {
  // An unmatched end is ignored.
  if (!openMenus_.empty()) openMenus_.pop_back();
}

// --- layout ---

GeHostElement* GeHostDialog::Current() { return openGroups_.empty() ? base_ : openGroups_.back(); }

GeHostElement* GeHostDialog::Add(const std::string& kind, int32_t id, int32_t flags, int32_t width,
                                 int32_t height, const std::string& text) {
  // The returned pointer stays valid after later adds, because each element lives in its own heap
  // allocation owned by a unique_ptr.
  auto element = std::make_unique<GeHostElement>();
  element->node.kind = kind;
  element->node.id = id;
  element->node.flags = flags;
  element->node.width = width;
  element->node.height = height;
  element->node.text = text;
  GeHostElement* added = element.get();
  Current()->kids.push_back(std::move(element));
  Changed();
  return added;
}

int32_t GeHostDialog::GroupBegin(int32_t id, int32_t flags, int32_t columns, int32_t rows,
                                 const std::string& title, int32_t groupFlags, int32_t width, int32_t height) {
  GeHostElement* group = Add(kGroup, id, flags, width, height, title);
  group->node.columns = columns;
  group->node.rows = rows;
  group->node.groupFlags = groupFlags;
  // Later adds go into this group until the matching GroupEnd.
  openGroups_.push_back(group);
  return 1;
}

int32_t GeHostDialog::GroupEnd() {
  // Answers 0 when no group is open.
  if (openGroups_.empty()) return 0;
  openGroups_.pop_back();
  return 1;
}

void GeHostDialog::GroupSetBorder(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // With no group open this sets the border of base_, which is either the root or a group flushed
  // by GroupClear.
  GeHostElement* group = Current();
  group->node.border[0] = left;
  group->node.border[1] = top;
  group->node.border[2] = right;
  group->node.border[3] = bottom;
  Changed();
}

GeHostElement* GeHostDialog::FindGroup(int32_t id) const {
  // Searches the whole tree, not only the open groups.
  return FindIn(*root_, [id](const GeHostElement& e) { return e.node.kind == kGroup && e.node.id == id; });
}

const GeHostElement* GeHostDialog::FindGadget(int32_t id) const {
  // Id 0 never names a gadget.
  if (id == 0) return nullptr;
  return FindIn(*root_, [id](const GeHostElement& e) { return IsGadget(e) && e.node.id == id; });
}

int32_t GeHostDialog::GroupClear(int32_t id) {
  GeHostElement* group = FindGroup(id);
  if (group == nullptr) return 0;
  // The cleared children are forgotten first, so their values and live-set entries go with them.
  for (const auto& kid : group->kids) Forget(*kid);
  group->kids.clear();
  // Adds go into the flushed group until its refresh.
  base_ = group;
  openGroups_.clear();
  Changed();
  return 1;
}

int32_t GeHostDialog::LayoutRefresh(int32_t id) {
  GeHostElement* group = FindGroup(id);
  if (group == nullptr) return 0;
  // The refresh count shows in LayoutText as "refreshed=".
  ++group->node.refreshes;
  // Refreshing the group that GroupClear redirected to sends later adds back to the root.
  if (base_ == group) {
    base_ = root_.get();
    openGroups_.clear();
  }
  Changed();
  return 1;
}

GeHostElement* GeHostDialog::AddCustom(int32_t id, int32_t guiType, const std::string& name, int32_t flags,
                                       int32_t minWidth, int32_t minHeight, const GeHostSettings* settings) {
  GeHostElement* element = Add(kCustom, id, flags, minWidth, minHeight, name);
  element->node.guiType = guiType;
  if (settings != nullptr)
    for (const auto& [key, value] : settings->entries)
      element->node.settings.emplace_back(key, SettingValueText(value));
  // Custom elements are the only ones this file adds to the host's live set.
  host_.liveElements.insert(element);
  return element;
}

const hh::LayoutNode& GeHostDialog::Layout() const {
  if (!snapshotValid_) {
    // The snapshot is rebuilt only when snapshotValid_ is false. The returned reference is
    // therefore only good until the next rebuild.
    Snapshot(*root_, snapshot_);
    // The root node reports the plug-in id and the title in place of its own id and text.
    snapshot_.id = pluginId_;
    snapshot_.text = title_;
    snapshotValid_ = true;
  }
  return snapshot_;
}

std::string GeHostDialog::LayoutText() const {
  std::ostringstream out;
  // The first line has the form dialog <pluginId> "<title>". Menus come next, and then the tree
  // from the root's children at depth 1.
  out << "dialog " << pluginId_ << ' ' << Quote(title_) << '\n';
  for (const auto& menu : menus_) {
    out << "  menu " << Quote(menu.title) << '\n';
    for (const auto& [id, text] : menu.items) out << "    item " << id << ' ' << Quote(text) << '\n';
  }
  for (const auto& kid : root_->kids) PrintTree(*kid, 1, out);
  return out.str();
}

// --- gadget values ---

int32_t GeHostDialog::SetIntValue(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step) {
  // An unknown gadget answers 0 and stores nothing. Otherwise a value entry is created if none
  // exists.
  if (FindGadget(id) == nullptr) return 0;
  GadgetValue& v = values_[id];
  v.value = value;
  v.min = min;
  v.max = max;
  v.step = step;
  return 1;
}

int32_t GeHostDialog::SetFloatValue(int32_t id, double value, double min, double max, double step,
                                    int32_t format, double min2, double max2, int32_t quadratic,
                                    int32_t tristate) {
  if (FindGadget(id) == nullptr) return 0;
  GadgetValue& v = values_[id];
  v.value = value;
  v.min = min;
  v.max = max;
  v.step = step;
  v.format = format;
  v.min2 = min2;
  v.max2 = max2;
  v.quadratic = quadratic;
  v.tristate = tristate;
  return 1;
}

int32_t GeHostDialog::GetFloatValue(int32_t id, double* value) const {
  if (FindGadget(id) == nullptr) return 0;
  const auto it = values_.find(id);
  // A gadget that has never been set reads as 0.0, and the call still answers 1.
  if (value != nullptr) *value = it == values_.end() ? 0.0 : it->second.value;
  return 1;
}

int32_t GeHostDialog::SetTextValue(int32_t id, const std::string& text) {
  if (FindGadget(id) == nullptr) return 0;
  GadgetValue& v = values_[id];
  v.text = text;
  v.hasText = true;
  return 1;
}

bool GeHostDialog::GetTextValue(int32_t id, std::string& text) const {
  const GeHostElement* gadget = FindGadget(id);
  if (gadget == nullptr) return false;
  const auto it = values_.find(id);
  if (it != values_.end() && it->second.hasText) {
    text = it->second.text;
  } else if (gadget->node.kind == "label" || gadget->node.kind == "button") {
    text = gadget->node.text;  // a caption reads as the gadget's text until one is set
  } else {
    text.clear();
  }
  return true;
}

std::string GeHostDialog::Text(int32_t id) const {
  std::string text;
  // A missing gadget also gives an empty string.
  GetTextValue(id, text);
  return text;
}

hh::FloatSettings GeHostDialog::FloatSettingsOf(int32_t id) const {
  // This does not check that the gadget exists. An id that has no value gives default settings.
  const auto it = values_.find(id);
  if (it == values_.end()) return {};
  const GadgetValue& v = it->second;
  return {v.min, v.max, v.step, v.format, v.min2, v.max2, v.quadratic, v.tristate};
}

double GeHostDialog::Float(int32_t id) const {
  double value = 0;
  GetFloatValue(id, &value);
  return value;
}

void GeHostDialog::SetText(int32_t id, const std::string& utf8) { SetTextValue(id, utf8); }

void GeHostDialog::SetFloat(int32_t id, double value) {
  if (FindGadget(id) == nullptr) return;
  // Only the value changes; the range, step and format set by SetFloatValue stay as they were.
  values_[id].value = value;
}
