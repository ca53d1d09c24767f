"""A plain-Python transcription of the DCS vendor forms, written from their descriptions one
method at a time: the oracle that DcsForms must match dictionary for dictionary, key order,
texts, errors and warnings included."""

G_LATEX = (r"$u(s) = \mathrm{PidGain} \cdot \left(1 + \frac{1}{\mathrm{ResetTime} \cdot s} + "
           r"\mathrm{DGain} \cdot s\right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$")
M_LATEX = (r"$\mathrm{P} \cdot \left[1 + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}"
           r"{1 + \frac{\mathrm{N}}{s}}\right]$")
ECS700_LATEX = (r"$u(s) = \frac{\mathrm{MVRange}}{\mathrm{SPRange}} \cdot \frac{100}{\mathrm{PB}} \cdot "
                r"\left(1 + \frac{1}{\mathrm{TI} \cdot s} + \frac{\mathrm{TD} \cdot s}{1 + \frac{\mathrm{TD}}"
                r"{\mathrm{KD}} \cdot s} \right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$")
PARALLEL_EQU = "P + I * (1/s) + D * N / (1 + N * (1/s))"
PARALLEL_LATEX = (r"$\mathrm{P} + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}"
                  r"{1 + \mathrm{N} \cdot \frac{1}{s}}$")

# display name, method, type
TABLE = [
    ("ABB Bailey classical", "Bailey_classical", "Int B"),
    ("ABB Bailey non-int", "Bailey_non_int", "Nonint B"),
    ("DeltaV Series PID on E", "DeltaV_Series_PID_on_E", "Int A"),
    ("DeltaV Series PI on E, D on PV", "DeltaV_Series_PID_on_E", "Int B"),
    ("DeltaV Series I on E, PD on PV", "DeltaV_Series_PID_on_E", "Int C"),
    ("DeltaV Standard PID on E", "DeltaV_Standard_PID_on_E", "Nonint A"),
    ("DeltaV Standard PI on E, D on PV", "DeltaV_Standard_PID_on_E", "Nonint B"),
    ("DeltaV Standard I on E, PD on PV", "DeltaV_Standard_PID_on_E", "Nonint C"),
    ("Honeywell int A", "Honeywell_int_A", "Int A"),
    ("Honeywell int B", "Honeywell_int_A", "Int B"),
    ("Honeywell int C", "Honeywell_int_A", "Int C"),
    ("Honeywell non-int A", "Honeywell_nonint_A", "Nonint A"),
    ("Honeywell non-int B", "Honeywell_nonint_A", "Nonint B"),
    ("Honeywell non-int C", "Honeywell_nonint_A", "Nonint C"),
    ("Yokogawa Centum I-PD", "Yokogawa_Centum_PID", "Nonint C"),
    ("Yokogawa Centum PID", "Yokogawa_Centum_PID", "Nonint A"),
    ("Yokogawa Centum PI-D", "Yokogawa_Centum_PID", "Nonint B"),
    ("Siemens S7-200", "Siemens_S7_200", "Nonint A"),
    ("Foxboro int", "Foxboro_int", "Fox Int"),
    ("Foxboro non-int", "Foxboro_non_int", "Fox Nonint"),
    ("Supcon Standard", "Supcon_Standard", "Nonint A"),
    ("Supcon FW247", "Supcon_FW247", "Nonint C"),
    ("Supcon D On PV", "Supcon_Standard", "Nonint B"),
    ("Supcon ECS-700", "Supcon_ECS700", "Nonint A"),
    ("GuoDianZhiShen NT-Plus", "GuoDianZhiShen_NT_PLUS", "Nonint A"),
    ("Interacting A", "Interacting_A", "Int A"),
    ("Interacting B", "Interacting_A", "Int B"),
    ("Interacting C", "Interacting_A", "Int C"),
    ("Non-interacting A", "Non_interacting_A", "Nonint A"),
    ("Non-interacting B", "Non_interacting_A", "Nonint B"),
    ("Non-interacting C", "Non_interacting_A", "Nonint C"),
    ("Matlab Parallel(Discrete)", "Matlab_Parallel", "Nonint A"),
    ("Matlab Ideal(Discrete)", "Matlab_Ideal", "Nonint A"),
]
METHODS = list(dict.fromkeys(method for _, method, _ in TABLE))


def _minutes(ti, td, unit):
    if unit.lower().startswith("s"):
        ti = ti / 60
        td = td / 60
        unit = "m"
    return ti, td, " %s" % unit


def _form(names, pv, iv, dv, piOnly, unit, extras=(), i_suffix="", d_suffix="", pi="0 %s"):
    """The dictionary of a form: names, the gain text pv, the times iv and dv (dv not
    formatted for PI only), the extra keys after iv."""
    pid = dict(zip(("pname", "iname", "dname"), names))
    pid["pv"] = pv
    pid["iv"] = f"{iv:.3f} {unit}{i_suffix}"
    pid.update(extras)
    pid["dv"] = pi % unit if piOnly else f"{dv:.3f} {unit}{d_suffix}"
    return pid


class Forms:
    def __init__(self):
        self.adapters = {name: getattr(self, method) for name, method, _ in TABLE}

    def get_controller_type(self, dcstype):
        if type(dcstype) is not str:
            raise TypeError("dcstype must be str")
        if dcstype not in self.adapters:
            raise ValueError("Controller type '" + dcstype + "' not supported.")
        for name, _, t in TABLE:
            if dcstype == name:
                return t
        return None

    def calculate(self, dcstype, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        if dcstype not in self.adapters:
            return None
        if piOnly:
            p, i, d = np, ni, nd
        pid = self.adapters[dcstype](p, i, d, np, ni, nd, oprange, sprange, piOnly, unit)
        pid["pidstr"] = f"{pid['pname']} = {pid['pv']} \n"
        pid["pidstr"] += f"{pid['iname']} = {pid['iv']} \n"
        pid["pidstr"] += f"{pid['dname']} = {pid['dv']}"
        if "latex" not in pid:
            pid["latex"] = ""
        return pid

    # --- plain forms: the texts of the settings as given ---

    def Interacting_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("K", "Ti", "Td"), "%.3f" % p, i, d, piOnly, unit)

    def DeltaV_Series_PID_on_E(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("Gain", "Tr", "Td"), "%.3f" % p, i, d, piOnly, unit)

    def DeltaV_Standard_PID_on_E(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("Gain", "Tr", "Td"), "%.3f" % np, ni, nd, piOnly, unit)

    def Siemens_S7_200(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("Kc", "Ti", "Td"), "%.3f" % np, ni, nd, piOnly, unit)

    def Non_interacting_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("K", "Ti", "Td"), "%.3f" % np, ni, nd, piOnly, unit)

    def GuoDianZhiShen_NT_PLUS(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        return _form(("PidGain", "ResetTime", "DGain"), "%.3f" % np, ni, nd, piOnly, unit, {"latex": G_LATEX})

    def Matlab_Ideal(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pv = "%.3f" % np  # the gain's text comes before the reciprocal
        return _form(("P", "I", "D"), pv, 1 / ni, nd, piOnly, unit, {"latex": M_LATEX})

    # --- scaled forms: every value computed before the texts ---

    def Foxboro_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (p * sprange / oprange)
        return _form(("PBAND", "INT", "DERIV"), "%.3f" % pb, i, d, piOnly, unit)

    def Foxboro_non_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        return _form(("PBAND", "INT", "DERIV"), "%.3f" % pb, ni, nd, piOnly, unit)

    def Supcon_ECS700(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        return _form(("PB", "TI", "TD"), "%.3f" % pb, ni, nd, piOnly, unit, {"latex": ECS700_LATEX})

    def Yokogawa_Centum_PID(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        pb = 100 / (np * sprange / oprange)
        return _form(("PB", "TI", "TD"), "%.3f" % pb, ni, nd, piOnly, unit)

    def Matlab_Parallel(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        P = np
        I = (1 / ni) / np
        D = nd * np
        return _form(("P", "I", "D"), "%.3f" % P, I, D, piOnly, unit,
                     {"pidequ": PARALLEL_EQU, "latex": PARALLEL_LATEX})

    def Supcon_FW247(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti = 10 * ni
        td = 10 * nd
        return _form(("K", "Ti", "Td"), "%.3f" % np, ti, td, piOnly, unit)

    def Supcon_Standard(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti = abs(10 * ni / np)
        td = abs(10 * nd * np)
        k = np / 2
        return _form(("K", "Ti", "Td"), "%.3f" % k, ti, td, piOnly, "0.1Sec")

    # --- minute-based forms ---

    def Bailey_classical(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti, td, unit = _minutes(i, d, unit)
        ki = 1 / ti
        return _form(("Kp", "Ki", "Kd"), "%.3f/K" % p, ki, td, piOnly, unit, i_suffix=" [reset/min]",
                     d_suffix=" [min]", pi="0 %s [min]")

    def Bailey_non_int(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        ti, td, unit = _minutes(ni, nd, unit)
        ki = np / ti
        kd = np * td
        return _form(("Kp", "Ki", "Kd"), "%.3f/K" % np, ki, kd, piOnly, unit, i_suffix=" /K[reset/min]",
                     d_suffix=" /K[min]", pi="0 %s /K[min]")

    def Honeywell_int_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        k = p * sprange / oprange
        ti, td, unit = _minutes(i, d, unit)
        t1 = 1 / ti
        return _form(("K", "T1", "T2"), "%.3f" % k, t1, td, piOnly, unit)

    def Honeywell_nonint_A(self, p, i, d, np, ni, nd, oprange, sprange, piOnly, unit):
        k = np * sprange / oprange
        ti, td, unit = _minutes(ni, nd, unit)
        return _form(("K", "T1", "T2"), "%.3f" % k, ti, td, piOnly, unit)
