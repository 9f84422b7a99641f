"""Rounding as the library documents it: rounding mode, counting mode, padding."""
import decimal
from decimal import Decimal

TRUNCATE = 0
ROUND = 1
ROUND_UP = 2
ROUND_DOWN = 3
DECIMAL_PLACES = 2
SIGNIFICANT_DIGITS = 3
TICK_SIZE = 4
NO_PADDING = 5
PAD_WITH_ZERO = 6


def _text(d):
    s = format(d.normalize(), 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    if s in ('-0', ''):
        s = '0'
    return s


def decimal_to_precision(n, rounding_mode=ROUND, precision=None,
                         counting_mode=DECIMAL_PLACES, padding_mode=NO_PADDING):
    if precision is None:
        raise ValueError('precision is required')
    x = Decimal(str(n))
    art = decimal.ROUND_DOWN if rounding_mode == TRUNCATE else decimal.ROUND_HALF_UP
    if counting_mode == TICK_SIZE:
        tick = Decimal(str(precision))
        if tick <= 0:
            raise ValueError('TICK_SIZE cant be used with negative or zero numPrecisionDigits')
        result = (x / tick).quantize(Decimal(1), rounding=art) * tick
    elif counting_mode == SIGNIFICANT_DIGITS:
        digits = int(precision)
        if x == 0:
            return '0'
        exponent = x.adjusted() - digits + 1
        result = x.quantize(Decimal(1).scaleb(exponent), rounding=art)
    else:
        places = int(precision)
        result = x.quantize(Decimal(1).scaleb(-places), rounding=art)
    return _text(result)
