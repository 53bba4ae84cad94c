// Typed parameter blocks: ActionArguments<N> for every action id N, and the action
// that carries one, ActionWithArguments<T>.
//
// The parameter types of each id come from the catalogue (actions/ActionCatalogue.def)
// and are fixed at compile time: ActionArguments<N> holds them by value, with their
// defaults after default construction. The usual way to post an action with
// parameters:
//
//   ActionArguments<kLocate> args(time, 0, false);   // or default-construct and SetParamN
//   args.Post(Actions::GetInstance());
//
// and a handler reads the block of the id it was called for:
//
//   const auto& args = GetActionArguments<kLocate>(*action);
//   SAMPLE64 t = args.GetParam1();
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>

#include "actions/Action.h"
#include "actions/ActionParameters.h"
#include "actions/Actions.h"

/// A parameter block over the parameter types K (at most three).
template <class... K>
class TypedActionArguments : public GenericActionArguments {
  static_assert(sizeof...(K) <= 3, "an action carries at most three parameters");

 public:
  static constexpr int kParamCount = static_cast<int>(sizeof...(K));
  template <std::size_t I>
  using KindAt = std::tuple_element_t<I, std::tuple<K...>>;
  template <std::size_t I>
  using ValueAt = typename KindAt<I>::value_type;

  /// Every parameter at its default.
  TypedActionArguments() : m_values(K::Default()...) {}
  /// Every parameter given, in order.
  explicit TypedActionArguments(const typename K::value_type&... values)
    requires(sizeof...(K) > 0)
      : m_values(values...) {}

  template <std::size_t I>
  const ValueAt<I>& Get() const {
    return std::get<I>(m_values);
  }
  const auto& GetParam1() const
    requires(sizeof...(K) >= 1)
  {
    return std::get<0>(m_values);
  }
  const auto& GetParam2() const
    requires(sizeof...(K) >= 2)
  {
    return std::get<1>(m_values);
  }
  const auto& GetParam3() const
    requires(sizeof...(K) >= 3)
  {
    return std::get<2>(m_values);
  }

  int GetParamCount() const override { return kParamCount; }

  const char16_t* GetParam1Text() const override { return TextOf<0>(); }
  const char16_t* GetParam2Text() const override { return TextOf<1>(); }
  const char16_t* GetParam3Text() const override { return TextOf<2>(); }

#define ORVIX_TYPED_SETTERS(n)                                                 \
  void SetParam##n(const OrderedMediaTrackSet& v) override { Store<n - 1>(v); } \
  void SetParam##n(const ActionTrackMask& v) override { Store<n - 1>(v); }      \
  void SetParam##n(HWND v) override { Store<n - 1>(v); }                        \
  void SetParam##n(const SAMPLE64& v) override { Store<n - 1>(v); }             \
  void SetParam##n(int64_t v) override { Store<n - 1>(v); }                     \
  void SetParam##n(uint32_t v) override { Store<n - 1>(v); }                    \
  void SetParam##n(int v) override { Store<n - 1>(v); }                         \
  void SetParam##n(bool v) override { Store<n - 1>(v); }                        \
  bool SetParam##n(const char16_t* text) override { return ReadText<n - 1>(text); } \
  /* The two types outside the interface: a wide string and a Windows long. */ \
  void SetParam##n(const std::u16string& v) { Store<n - 1>(v); }                \
  void SetParam##n(WinLong v) { Store<n - 1>(v); }
  ORVIX_TYPED_SETTERS(1)
  ORVIX_TYPED_SETTERS(2)
  ORVIX_TYPED_SETTERS(3)
#undef ORVIX_TYPED_SETTERS

  int FindParamOutOfRange() const override { return FirstOutOfRange<0>(); }

 private:
  template <std::size_t I>
  const char16_t* TextOf() const {
    if constexpr (I < sizeof...(K)) {
      return KindAt<I>::ToText(std::get<I>(m_values));
    } else if constexpr (I == 0) {
      return GenericActionArguments::GetParam1Text();
    } else if constexpr (I == 1) {
      return GenericActionArguments::GetParam2Text();
    } else {
      return GenericActionArguments::GetParam3Text();
    }
  }
  template <std::size_t I>
  bool ReadText(const char16_t* text) {
    if constexpr (I < sizeof...(K)) {
      return KindAt<I>::FromText(text, &std::get<I>(m_values));
    } else if constexpr (I == 0) {
      return GenericActionArguments::SetParam1(text);
    } else if constexpr (I == 1) {
      return GenericActionArguments::SetParam2(text);
    } else {
      return GenericActionArguments::SetParam3(text);
    }
  }
  template <std::size_t I, class V>
  void Store(const V& v) {
    if constexpr (I < sizeof...(K)) {
      if constexpr (std::is_same_v<ValueAt<I>, V>) std::get<I>(m_values) = v;
    }
  }
  template <std::size_t I>
  int FirstOutOfRange() const {
    if constexpr (I < sizeof...(K)) {
      if (!KindAt<I>::InRange(std::get<I>(m_values))) return static_cast<int>(I) + 1;
      return FirstOutOfRange<I + 1>();
    } else {
      return 0;
    }
  }

  std::tuple<typename K::value_type...> m_values;
};

namespace actionparam {
/// The parameter block type of each id, as the catalogue lists it.
template <int N>
struct Signature;
/// An id without prototype: two ints.
template <>
struct Signature<-1> {
  using Block = ::TypedActionArguments<Int<>, Int<>>;
};
#define ORVIX_UNPAREN(...) __VA_ARGS__
#define ORVIX_ACTION(id, name, desc, h1, h2, h3, hidden, audition, receiver, sig) \
  template <>                                                                      \
  struct Signature<id> {                                                           \
    using Block = ::TypedActionArguments<ORVIX_UNPAREN sig>;                       \
  };
#include "actions/ActionCatalogue.def"
#undef ORVIX_ACTION
#undef ORVIX_UNPAREN
}  // namespace actionparam

/// The parameter block of action id N.
template <int N>
class ActionArguments final : public actionparam::Signature<N>::Block {
  using Block = typename actionparam::Signature<N>::Block;

 public:
  static constexpr int32_t kActionId = N;
  using Block::Block;

  /// Dispatches a new action of id N holding a copy of this block, on the calling
  /// thread; the handler's result (false when no handler is registered for N).
  bool Post(Actions& dispatcher) const;
  /// Starts a new action of id N holding a copy of this block asynchronously; its
  /// sequence number, 0 when no handler is registered for N.
  int32_t PostAsync(Actions& dispatcher) const;
};

/// An action of the id of its block, carrying the block by value.
template <class T>
class ActionWithArguments final : public Action {
 public:
  ActionWithArguments(int32_t actionId, const T& arguments) : Action(actionId), m_arguments(arguments) {}

  GenericActionArguments* GetArguments() override { return &m_arguments; }
  const GenericActionArguments* GetArguments() const override { return &m_arguments; }
  Ptr<Action> Clone() const override { return Ptr<Action>(new ActionWithArguments(GetActionId(), m_arguments)); }
  bool HasArguments() const override { return true; }

  T& GetBlock() { return m_arguments; }
  const T& GetBlock() const { return m_arguments; }

 private:
  T m_arguments;
};

namespace actiondetail {
[[noreturn]] void ThrowNoArguments();
[[noreturn]] void ThrowWrongId(int32_t actionId, int32_t expected);
}  // namespace actiondetail

/// The parameter block of an action of id N. Raises ActionException "Action has No
/// Arguments" for an action without parameters, and refuses an action of another id.
template <int N>
ActionArguments<N>& GetActionArguments(Action& action) {
  if (!action.HasArguments()) actiondetail::ThrowNoArguments();
  if (action.GetActionId() != N) actiondetail::ThrowWrongId(action.GetActionId(), N);
  return static_cast<ActionWithArguments<ActionArguments<N>>&>(action).GetBlock();
}
template <int N>
const ActionArguments<N>& GetActionArguments(const Action& action) {
  return GetActionArguments<N>(const_cast<Action&>(action));
}

template <int N>
bool ActionArguments<N>::Post(Actions& dispatcher) const {
  Ptr<Action> action(new ActionWithArguments<ActionArguments<N>>(N, *this));
  return dispatcher.Dispatch(action);
}

template <int N>
int32_t ActionArguments<N>::PostAsync(Actions& dispatcher) const {
  Ptr<Action> action(new ActionWithArguments<ActionArguments<N>>(N, *this));
  return dispatcher.DoAsyncAction(action);
}
