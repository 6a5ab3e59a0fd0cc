/*
 * Keeps one object per store row, gathers edits in three pending lists and turns those lists into
 * one batch for the store. ManagedObject::setValue() marks the attribute and reports through a
 * weak pointer to the shared State, which lists the object as updated; insert() and deleteObject()
 * fill their own lists. save() builds row changes from the lists and clears them once the commit
 * has returned, while fetch() merges the store's rows with the same lists. An object sits in at
 * most one list at a time, as its inserted_ and deleted_ flags decide.
 */
#include "platform/store/ObjectContext.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace orvale::platform {

// Shared by the context and, weakly, by its objects. An object that outlives the context can still
// be edited, but its changes are then listed nowhere.
struct ObjectContext::State {
  // Every object handed out, by record name, for as long as someone holds it.
  std::unordered_map<std::string, std::weak_ptr<ManagedObject>> registered;
  // Pending changes hold their objects, so nothing unsaved is lost when callers let go.
  std::vector<std::shared_ptr<ManagedObject>> inserted;  // in order of insertion
  std::vector<std::shared_ptr<ManagedObject>> updated;
  std::vector<std::shared_ptr<ManagedObject>> deleted;

  // Compares pointers, so repeated edits of one object lead to one row change. The search is
  // linear in the length of the list.
  static void addOnce(std::vector<std::shared_ptr<ManagedObject>>& list, const std::shared_ptr<ManagedObject>& o) {
    if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
  }
};

ManagedObject::ManagedObject(Token, const EntityDescription* entity, std::string recordName,
                             std::vector<AttributeValue> values, std::weak_ptr<void> context)
    : entity_(entity),
      recordName_(std::move(recordName)),
      values_(std::move(values)),
      changed_flags_(entity->attributes.size(), false),
      context_(std::move(context)) {
  // Pads a short list with absent values (insert() passes an empty one), so an attribute's index
  // is valid in values_ and changed_flags_ alike.
  values_.resize(entity->attributes.size());
}

const AttributeValue& ManagedObject::value(std::string_view attribute) const {
  auto index = entity_->indexOf(attribute);
  if (!index) throw std::invalid_argument("The entity " + entity_->name + " has no attribute " + std::string(attribute));
  return values_[*index];
}

// Both checks come before the first write, so a throw leaves the value and its marks as they were.
void ManagedObject::setValue(std::string_view attribute, AttributeValue value) {
  auto index = entity_->indexOf(attribute);
  if (!index) throw std::invalid_argument("The entity " + entity_->name + " has no attribute " + std::string(attribute));
  if (!valueFits(value, entity_->attributes[*index].type))
    throw std::invalid_argument("A value of another kind for " + entity_->name + "." + std::string(attribute));
  values_[*index] = std::move(value);
  // The flag keeps an index from entering changed_ twice: setting attribute 2, then 0, then 2
  // again leaves 2, 0.
  if (!changed_flags_[*index]) {
    changed_flags_[*index] = true;
    changed_.push_back(*index);
  }
  if (auto state = context_.lock()) ObjectContext::noteChanged(state, *this);
}

// The untyped pointer is a State, because insert() and fetch() pass state_ to the objects they
// make. An inserted object is saved whole and a deleted one without values, so neither belongs in
// the updated list.
void ObjectContext::noteChanged(const std::shared_ptr<void>& state, ManagedObject& object) {
  auto& s = *static_cast<State*>(state.get());
  if (!object.inserted_ && !object.deleted_) State::addOnce(s.updated, object.shared_from_this());
}

ObjectContext::ObjectContext(std::shared_ptr<ObjectStore> store)
    : store_(std::move(store)), state_(std::make_shared<State>()) {}

ObjectContext::~ObjectContext() = default;

std::shared_ptr<ManagedObject> ObjectContext::insert(std::string_view entityName) {
  const auto* entity = store_->model().entity(entityName);
  if (entity == nullptr) throw std::invalid_argument("The model has no entity " + std::string(entityName));
  auto object = std::make_shared<ManagedObject>(ManagedObject::Token{}, entity, UUID::random().uuidString(),
                                                std::vector<AttributeValue>{}, state_);
  object->inserted_ = true;
  state_->inserted.push_back(object);
  // Registered before it is stored, so that a fetch after save() finds this object for the row and
  // does not make a second one.
  state_->registered[object->recordName()] = object;
  return object;
}

void ObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->deleted_) return;
  if (object->inserted_) {
    // Never stored: it simply goes.
    std::erase(state_->inserted, object);
    object->inserted_ = false;
    object->deleted_ = true;
    state_->registered.erase(object->recordName());
    return;
  }
  object->deleted_ = true;
  // Pending edits leave the batch here, since a deletion carries no values.
  std::erase(state_->updated, object);
  State::addOnce(state_->deleted, object);
}

bool ObjectContext::hasChanges() const {
  return !state_->inserted.empty() || !state_->updated.empty() || !state_->deleted.empty();
}

void ObjectContext::save() {
  if (!hasChanges()) return;
  std::vector<RowChange> changes;
  auto all = [](const ManagedObject& o) {
    std::map<std::string, AttributeValue> values;
    for (std::size_t i = 0; i < o.values_.size(); ++i) values.emplace(o.entity().attributes[i].name, o.values_[i]);
    return values;
  };
  for (const auto& o : state_->inserted) changes.push_back({o->entity().name, o->recordName(), false, {}, all(*o)});
  // An inserted object sends all its attributes, absent ones too. An updated one sends those in
  // changed_ alone, so the other columns keep what the file holds.
  for (const auto& o : state_->updated) {
    std::map<std::string, AttributeValue> values;
    for (auto i : o->changed_) values.emplace(o->entity().attributes[i].name, o->values_[i]);
    changes.push_back({o->entity().name, o->recordName(), false, {}, std::move(values)});
  }
  for (const auto& o : state_->deleted) changes.push_back({o->entity().name, o->recordName(), true, {}, {}});

  store_->commit(std::move(changes));  // throws: everything stays pending

  // Leaves deleted_ set, so a deleted object that someone still holds cannot be deleted again or
  // return to the updated list.
  auto settle = [](ManagedObject& o) {
    o.inserted_ = false;
    o.changed_.clear();
    std::fill(o.changed_flags_.begin(), o.changed_flags_.end(), false);
  };
  for (const auto& o : state_->inserted) settle(*o);
  for (const auto& o : state_->updated) settle(*o);
  for (const auto& o : state_->deleted) {
    settle(*o);
    // Without this, a later row of the same record name would be matched to the deleted object and
    // passed over by fetch().
    state_->registered.erase(o->recordName());
  }
  state_->inserted.clear();
  state_->updated.clear();
  state_->deleted.clear();
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::fetch(const FetchRequest& request) {
  const auto* entity = store_->model().entity(request.entityName);
  if (entity == nullptr) throw std::invalid_argument("The model has no entity " + request.entityName);
  std::optional<std::size_t> predicateIndex;
  if (request.predicate) {
    predicateIndex = entity->indexOf(request.predicate->key);
    if (!predicateIndex)
      throw std::invalid_argument("The entity " + entity->name + " has no attribute " + request.predicate->key);
  }
  std::vector<std::size_t> sortIndexes;
  for (const auto& d : request.sortDescriptors) {
    auto index = entity->indexOf(d.key);
    if (!index) throw std::invalid_argument("The entity " + entity->name + " has no attribute " + d.key);
    sortIndexes.push_back(*index);
  }
  // Two values are equal when neither is less than the other. So absent matches absent, and values
  // of different kinds do not match.
  auto matches = [&](const ManagedObject& o) {
    if (!predicateIndex) return true;
    const auto& v = o.values_[*predicateIndex];
    return !valueLess(v, request.predicate->value) && !valueLess(request.predicate->value, v);
  };

  std::vector<ObjectStore::Row> rows;
  if (store_->isLoaded()) rows = store_->fetchRows(*entity, request.predicate);

  std::vector<std::shared_ptr<ManagedObject>> result;
  result.reserve(rows.size());
  std::unordered_set<const ManagedObject*> listed;
  for (auto& row : rows) {
    std::shared_ptr<ManagedObject> object;
    if (auto it = state_->registered.find(row.recordName); it != state_->registered.end()) object = it->second.lock();
    if (object) {
      if (object->deleted_) continue;
      // The file's values, except those changed here and not yet saved.
      for (std::size_t i = 0; i < row.values.size(); ++i)
        if (!object->changed_flags_[i]) object->values_[i] = std::move(row.values[i]);
      // The store compared the saved value, but an unsaved one counts: with A stored and B set
      // here, a fetch for A passes this object over. A fetch for B picks it up from the updated
      // list below.
      if (!matches(*object)) continue;
    } else {
      object = std::make_shared<ManagedObject>(ManagedObject::Token{}, entity, row.recordName, std::move(row.values), state_);
      state_->registered[object->recordName()] = object;
    }
    listed.insert(object.get());
    result.push_back(std::move(object));
  }
  // Objects whose unsaved values now match, and objects not yet stored.
  for (const auto& o : state_->updated)
    if (&o->entity() == entity && !listed.contains(o.get()) && matches(*o)) result.push_back(o);
  for (const auto& o : state_->inserted)
    if (&o->entity() == entity && matches(*o)) result.push_back(o);

  if (!sortIndexes.empty()) {
    std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
      for (std::size_t k = 0; k < sortIndexes.size(); ++k) {
        const auto& x = a->values_[sortIndexes[k]];
        const auto& y = b->values_[sortIndexes[k]];
        bool asc = request.sortDescriptors[k].ascending;
        // A difference in this key decides, with the answer turned round for a descending key.
        // Equal values go on to the next descriptor, and equality in all of them gives false,
        // which lets the stable sort keep the order built above.
        if (valueLess(x, y)) return asc;
        if (valueLess(y, x)) return !asc;
      }
      return false;
    });
  }
  // Forget objects nobody holds any more.
  std::erase_if(state_->registered, [](const auto& entry) { return entry.second.expired(); });
  return result;
}

}  // namespace orvale::platform
