// euler_decay: 100 explicit Euler steps for y' = -y, y(0) = 1, on [0, 1].
#include "common/standard_output.hpp"
#include "ODE.hpp"

int main() {
    common::CheckedStandardOutput console("euler_decay");
    {
        ODE ode;
        ode.steps = 100;
        ode.solve();
    }  // ODE_END is written here
    return console.finish();
}
