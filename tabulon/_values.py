"""Value texts shared by the document, frame and .xlsx modules: how a Python or document
value is written so that the value setter, or intake, types it back into the same kind."""

from __future__ import annotations

import datetime
import math
import re
from decimal import Decimal
from typing import Any

# The document's date-time form: the date, "T", the time, and a fraction of 3, 6 or 9 digits
# when it is not zero.
DOCUMENT_DATETIME = re.compile(
    r"(?P<date>[+-]?\d{4,}-\d{2}-\d{2})T(?P<time>\d{2}:\d{2}:\d{2})(?:\.(?P<fraction>\d{3}|\d{6}|\d{9}))?"
)
WHOLE_NUMBER = re.compile(r"[+-]?\d+")
_ISO_FRACTION = re.compile(r"(.*\d\d:\d\d:\d\d)\.(\d+)(.*)", re.S)


def parse_datetime(text: str) -> datetime.datetime:
    """``datetime.fromisoformat`` as Python 3.11 and newer read it: a fraction of any length,
    cut to microseconds (3.10 takes only 3 or 6 digits). ValueError when it is not one."""
    found = _ISO_FRACTION.fullmatch(text)
    if found is not None:
        text = f"{found[1]}.{found[2][:6].ljust(6, '0')}{found[3]}"
    return datetime.datetime.fromisoformat(text)


def typing_text(value: bool | int | float | str) -> str:
    """A document value as the text that the value setter (and intake) types back into it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    found = DOCUMENT_DATETIME.fullmatch(value)
    return value if found is None else value.replace("T", " ", 1)


def text_form(value: bool | int | float | str) -> str:
    """A document value's text form, as ``Cell.value`` reads it."""
    if isinstance(value, float):
        return number_text(value)
    return typing_text(value)


def number_text(number: float) -> str:
    """A float's text form: shortest round trip, positional, no trailing ".0"."""
    if not math.isfinite(number):
        return "NaN" if math.isnan(number) else ("inf" if number > 0 else "-inf")
    text = format(Decimal(repr(number)), "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def intake_value(value: Any) -> tuple[str | None, str]:
    """A Python value as an intake value text and type code that give the book's kind for it.

    None, bools, ints, floats and naive date-times get the kind a Book's typed setters would
    give them; a date-time with a fraction becomes text in the book's text form (intake's
    parse takes no fraction); everything else is text, ``str(value)``.
    """
    if value is None:
        return None, "s"
    if isinstance(value, bool):
        return ("true" if value else "false"), "b"
    if isinstance(value, int):
        return str(value), "n"
    if isinstance(value, float):
        return repr(value), "n"
    if isinstance(value, datetime.datetime) and value.tzinfo is None:
        text = value.replace(microsecond=0).isoformat(sep=" ")
        if value.microsecond:
            micros = f"{value.microsecond:06d}"
            text += "." + (micros[:3] if micros.endswith("000") else micros)
        return text, "d"
    if isinstance(value, str):
        return value, "s"
    return str(value), "s"
