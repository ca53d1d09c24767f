/*
 * Checks the record's shape, forms the lagged correlations of output and inputs, and solves their
 * normal equations for the ARX coefficients; the second overload only wraps its arguments for the
 * first.
 */
#include "ident/lsqfft.hpp"

#include <string>

#include "errors.hpp"

namespace velmorapid::ident {

ArxModel lsqfft(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const ReadAhead<Index>& order) {
    const Index N = U.rows();
    if (N == 0) throw ValueError("invalid number of data points (0) specified");
    if (Y.cols() != 1) output_columns_error(Y.cols());
    const Index N1 = fft_length(N);
    // The message counts Y after N1 - N zeros are appended: N = 200, N1 = 256 and 190 output rows
    // report 246 against 256.
    if (Y.rows() != N)  // the zero-extended output spectrum is put beside the input spectra
        throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, "
                         "but along dimension 0, the array at index 0 has size " +
                         std::to_string(Y.rows() + N1 - N) + " and the array at index 1 has size " +
                         std::to_string(N1));
    // Order 2 gives L = 3, lags 0 to 2; a negative order throws here, after the shape errors.
    const Index L = lags_of_order(order[0]);
    const WindowCorrelations record(Y.col(0), U, L);
    return solve_arx(record.normal_matrix(L), L, U.cols(), ArxSolve::lstsq);
}

ArxModel lsqfft(const Eigen::MatrixXd& U, const Eigen::VectorXd& Y, Index n) {
    return lsqfft(U, Eigen::MatrixXd(Y), ReadAhead<Index>({n}));
}

}  // namespace velmorapid::ident
