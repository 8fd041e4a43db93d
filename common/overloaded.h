#pragma once

namespace norvane {

// A visitor made of lambdas, one per alternative: std::visit(Overloaded{[](A&) {}, [](B&) {}}, v).
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace norvane
