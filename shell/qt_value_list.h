// QtValueList: the value list control on an editable QComboBox.
//
// Owns the order of the items (ascending by text ignoring case, an item added with a text
// equal to existing ones going after them), the object each item carries, and the key filter
// of the text field. The combo box belongs to its parent widget.
//
// Invariants:
//  1. Changes made through ValueListControl never reach the view: signals are blocked while
//     they are made, and choosing an item leaves the text field as it was.
//  2. The combo box neither completes nor inserts on its own: completion is the view's, and
//     the view decides what Enter does.
//  3. Keys reach the key handler before the text field; wheel turns over the closed list do
//     not change the choice.
#pragma once

#include <QComboBox>
#include <QObject>
#include <functional>

#include "view/controls.h"
#include "view/kvo_view.h"

namespace kvo {

class QtValueList : public QObject, public ValueListControl {
  public:
    explicit QtValueList(QWidget* parent);

    QComboBox* widget() const { return combo_; }
    // Sees every key pressed in the text field first; true swallows the key.
    void setKeyHandler(std::function<bool(ListKey)> handler) { onKey_ = std::move(handler); }

    void clear() override;
    int add(std::u16string_view text, ObjectRecord* object) override;
    void addAll(std::vector<NewItem> items) override;
    int count() const override;
    std::u16string itemText(int index) const override;
    ObjectRecord* itemObject(int index) const override;
    int current() const override;
    void setCurrent(int index) override;
    std::u16string text() const override;
    void setText(std::u16string_view text) override;
    void textSelection(int& start, int& end) const override;
    void setTextSelection(int start, int end) override;
    void setFocus() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs change with the text field's text and selection kept as they were.
    template <typename Change>
    void keepingField(Change change);

    QComboBox* combo_;
    std::function<bool(ListKey)> onKey_;
};

}  // namespace kvo
