#include "viewer/core/hub/SettingsMerge.h"

#include <unordered_map>
#include <unordered_set>

namespace tarvell {

namespace {

struct ListKey {
    std::vector<std::string> CTarvellDoc::*list;
    RowKey kind;
};

// The lists whose rows have a key of their own; each row's format is where it is made (the
// settings' and the alert targets' codecs, the node lists, the request edits).
const ListKey kListKeys[] = {
    {&CTarvellDoc::ViewerUsers, RowKey::ToSlash},
    {&CTarvellDoc::SnmpCommunities, RowKey::ToLastSlash},
    {&CTarvellDoc::NodesBlackList, RowKey::ToSemicolon},  // "<node>/<origin>;<port>"
    {&CTarvellDoc::NodesWhiteList, RowKey::ToSemicolon},
    {&CTarvellDoc::NodeLocations, RowKey::ToSemicolon},  // "<node>;<port>"
    {&CTarvellDoc::BlockRequests, RowKey::ToSemicolon},  // "<event key>;<requester>"
    {&CTarvellDoc::UnblockRequests, RowKey::ToSemicolon},
    {&CTarvellDoc::EventNotes, RowKey::ToSemicolon},  // "<event key>;<note>"
    {&CTarvellDoc::HtmlEventsColumns, RowKey::Position},
    {&CTarvellDoc::HtmlAlertsColumns, RowKey::Position},
    {&CTarvellDoc::SqlEventsColumns, RowKey::Position},
    {&CTarvellDoc::SqlAlertsColumns, RowKey::Position},
    {&CTarvellDoc::AlertCauseTexts, RowKey::Position},
    {&CTarvellDoc::AlertSeverityTexts, RowKey::Position},
    {&CTarvellDoc::AlertDescriptionTexts, RowKey::Position},
    {&CTarvellDoc::EmailRecipients, RowKey::ToBar},
    {&CTarvellDoc::SnmpManagers, RowKey::ToBar},
    {&CTarvellDoc::SyslogListeners, RowKey::ToBar},
    {&CTarvellDoc::RunCommands, RowKey::ToSemicolon},  // "<name>;<properties>|<filters>"
};

std::string_view Before(std::string_view row, std::size_t at) {
    return at == std::string_view::npos ? row : row.substr(0, at);
}

using Groups = std::unordered_map<std::string_view, std::vector<std::string_view>>;

Groups GroupRows(const std::vector<std::string>& rows, RowKey kind) {
    Groups groups;
    for (const std::string& row : rows) groups[KeyOfRow(kind, row)].push_back(row);
    return groups;
}

std::vector<std::string> MergeSlots(const std::vector<std::string>& loaded,
                                    const std::vector<std::string>& edited,
                                    const std::vector<std::string>& current) {
    std::vector<std::string> out = current;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (i < loaded.size() && loaded[i] == edited[i]) continue;
        if (out.size() <= i) out.resize(i + 1);
        out[i] = edited[i];
    }
    if (edited.size() < loaded.size() && out.size() > edited.size()) out.resize(edited.size());
    return out;
}

}  // namespace

RowKey RowKeyOf(const DocumentField& field) {
    for (const ListKey& key : kListKeys)
        if (field.list && field.list == key.list) return key.kind;
    return RowKey::Whole;
}

std::string_view KeyOfRow(RowKey kind, std::string_view row) {
    switch (kind) {
        case RowKey::Whole: return row;
        case RowKey::Position: return {};
        case RowKey::ToSemicolon: return Before(row, row.find(';'));
        case RowKey::ToSlash: return Before(row, row.find_first_of("/;"));
        case RowKey::ToLastSlash: return Before(row, row.rfind('/'));
        case RowKey::ToBar: return Before(row, row.find('|'));
    }
    return row;
}

std::vector<std::string> MergeRows(const std::vector<std::string>& loaded,
                                   const std::vector<std::string>& edited,
                                   const std::vector<std::string>& current, RowKey kind) {
    if (loaded == edited) return current;
    if (kind == RowKey::Position) return MergeSlots(loaded, edited, current);
    const Groups before = GroupRows(loaded, kind), after = GroupRows(edited, kind),
                 now = GroupRows(current, kind);
    // Rows of keys others added meanwhile stay behind the row they follow now (the last one of a
    // key the screen has); a key the screen was filled with and no longer has was removed by its
    // user.
    std::vector<std::string_view> head;
    std::unordered_map<std::string_view, std::vector<std::string_view>> behind;
    std::vector<std::string_view>* into = &head;
    for (const std::string& row : current) {
        const std::string_view key = KeyOfRow(kind, row);
        if (after.count(key)) into = &behind[key];
        else if (!before.count(key)) into->push_back(row);
    }
    std::vector<std::string> out(head.begin(), head.end());
    out.reserve(current.size() + edited.size());
    const auto take = [&out](const auto& from, std::string_view key) {
        if (const auto rows = from.find(key); rows != from.end())
            out.insert(out.end(), rows->second.begin(), rows->second.end());
    };
    // The screen's keys in its order: the rows the user changed as the screen has them, the
    // others as they are now (gone when another removed them).
    std::unordered_set<std::string_view> placed;
    for (const std::string& row : edited) {
        const std::string_view key = KeyOfRow(kind, row);
        if (!placed.insert(key).second) continue;
        const auto was = before.find(key);
        take(was == before.end() || was->second != after.at(key) ? after : now, key);
        take(behind, key);
    }
    return out;
}

void CountFromShown(CTarvellDoc& stored, const std::function<void(CTarvellDoc&)>& store) {
    CTarvellDoc shown = stored;
    store(shown);
    for (const DocumentField& f : DocumentFields()) {
        if (f.kind == FieldKind::Word && f.Word(shown) != 0) f.Word(stored) = f.Word(shown);
        if (f.kind == FieldKind::Text && !f.Text(shown).empty()) f.Text(stored) = f.Text(shown);
        if (f.kind == FieldKind::List && !f.List(shown).empty()) f.List(stored) = f.List(shown);
    }
}

bool EditsRemovedRows(const CTarvellDoc& loaded, const CTarvellDoc& edited,
                      const CTarvellDoc& current) {
    for (const DocumentField& f : DocumentFields()) {
        if (f.kind != FieldKind::List || f.List(edited) == f.List(loaded)) continue;
        const RowKey kind = RowKeyOf(f);
        if (kind == RowKey::Position) continue;
        const Groups before = GroupRows(f.List(loaded), kind),
                     after = GroupRows(f.List(edited), kind),
                     now = GroupRows(f.List(current), kind);
        for (const auto& [key, rows] : after) {
            const auto was = before.find(key);
            if (was != before.end() && was->second != rows && !now.count(key)) return true;
        }
    }
    return false;
}

bool MergeUserChanges(const CTarvellDoc& loaded, const CTarvellDoc& edited, CTarvellDoc& current) {
    bool changed = false;
    for (const DocumentField& f : DocumentFields()) {
        switch (f.kind) {
            case FieldKind::Word:
                if (f.Word(edited) == f.Word(loaded) || f.Word(current) == f.Word(edited)) break;
                f.Word(current) = f.Word(edited);
                changed = true;
                break;
            case FieldKind::Text:
                if (f.Text(edited) == f.Text(loaded) || f.Text(current) == f.Text(edited)) break;
                f.Text(current) = f.Text(edited);
                changed = true;
                break;
            case FieldKind::List: {
                if (f.List(edited) == f.List(loaded)) break;
                std::vector<std::string> merged =
                    MergeRows(f.List(loaded), f.List(edited), f.List(current), RowKeyOf(f));
                if (merged == f.List(current)) break;
                f.List(current) = std::move(merged);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

}  // namespace tarvell
