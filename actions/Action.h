// Action: one user operation, naming a row of the action table by its id.
//
// Every menu command, key, macro line, skinned button and remote request travels as
// an action. A plain Action carries no parameters; ActionWithArguments<T> (see
// actions/ActionArguments.h) carries the typed parameter block of its id. Actions are
// reference-counted VObjects handled through Ptr<Action>; the id never changes after
// construction. An action is filled by one thread before it is posted and only read
// afterwards, so it carries no lock.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"

class GenericActionArguments;

/// Misuse of an action's parameters. Ends only the action concerned.
class ActionException {
 public:
  explicit ActionException(std::u16string message) : m_message(std::move(message)) {}
  const char16_t* GetMessage() const { return m_message.c_str(); }

 private:
  std::u16string m_message;
};

/// Empty base shared by the action classes.
class ActionTypes {};

class Action : public VObject, public ActionTypes {
 public:
  /// The id of an action made for an id that has no prototype.
  static constexpr int32_t kNoPrototypeId = -1;

  explicit Action(int32_t actionId) : m_actionId(actionId) {}
  ~Action() override;

  /// "Action", for every action class.
  const char* GetClassName() const override;
  /// The parameter block; null for a plain action.
  virtual GenericActionArguments* GetArguments();
  virtual const GenericActionArguments* GetArguments() const;
  /// A new action of the same class, id and parameter values.
  virtual Ptr<Action> Clone() const;
  /// False for a plain action.
  virtual bool HasArguments() const;

  int32_t GetActionId() const { return m_actionId; }

 private:
  const int32_t m_actionId;
};
