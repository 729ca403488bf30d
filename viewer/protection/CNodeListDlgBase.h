// The node list part that the Unauthorized List and Manage Nodes Count dialogs share: the list
// with Add, Edit, Remove and Import, and the import file with its box and "Browse...". GUI thread
// only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/core/protection/NodeLists.h"
#include "viewer/protection/CBandedDialog.h"
#include "viewer/protection/NodeDialogServices.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tarvell {

class CNodeListDlgBase : public CBandedDialog {
    Q_OBJECT
public:
    void AddNode();
    void EditNode();
    void RemoveNodes();
    void ImportNodes();
    void BrowseFile();

    QGroupBox* group_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton *add_ = nullptr, *import_ = nullptr, *edit_ = nullptr, *remove_ = nullptr,
                *browse_ = nullptr;
    QCheckBox* fileBox_ = nullptr;
    QLineEdit* file_ = nullptr;

protected:
    using ListField = std::vector<std::string> CTarvellDoc::*;
    using FileField = std::string CTarvellDoc::*;
    // `opened`: the settings the dialog is filled from; the dialog edits its `list` and `file`.
    CNodeListDlgBase(NodeMode mode, const CTarvellDoc& opened, ListField list, FileField file,
                     NodeDialogServices services, QWidget* parent);
    QWidget* BuildListPart(const QString& intro, const QString& group, const QString& fileText);
    void Fill();
    // Saves as one screen edit: `store` writes the dialog into a copy of the settings it was
    // filled from; false (message shown) when it failed. Refused for another's change meanwhile,
    // the dialog is filled again with the settings in force (services_.inForce).
    bool Save(const std::function<void(CTarvellDoc&)>& store);
    // Fills the dialog's own fields from `doc` beside the list and file; `opened_` counts what
    // they show as stored.
    virtual void ShowSettings(const CTarvellDoc&) {}

    NodeDialogServices services_;
    CTarvellDoc opened_;
    NodeListEdit nodes_;
    std::string openedFile_;
    const ListField listField_;
    const FileField fileField_;

private:
    void ShowFile();
};

}  // namespace tarvell
