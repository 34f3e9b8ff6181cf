"""A report service: a ``Service`` subclass with its own hooks, type-checked with mypy --strict.

    python examples/service.py

The connection here is a plain list of rows standing in for a database connection.
"""

from __future__ import annotations

from typing import Any

from tabulon import Service, Sheet


class RegionReport(Service):
    """Totals per region from the rows of the connection."""

    # Service takes only the connection; a subclass with more arguments defines __new__.
    def __new__(cls, conn_db: list[tuple[str, float]], currency: str = "EUR") -> RegionReport:
        report = super().__new__(cls, conn_db)
        report.currency = currency
        return report

    currency: str

    def summary_0(self, sheets: list[Any], /, **kwargs: Any) -> dict[str, float]:
        totals: dict[str, float] = {}
        for region, amount in self._conn_db:
            totals[region] = totals.get(region, 0.0) + amount
        sheet: Sheet = self._add_sheet(str(kwargs.get("title", "Totals")))
        for row, (region, amount) in enumerate(sorted(totals.items()), 1):
            sheet.cell(row, 1, region)
            sheet.cell(row, 2).set_value_number(amount)
        return totals

    def _fmt_0(self, **kwargs: Any) -> str:
        return f"{len(self._sheets)} sheets in {self.currency}"


def main() -> None:
    report = RegionReport([("North", 310.5), ("South", 250.25), ("North", 89.5)], currency="USD")
    assert report.summary_0([], title="March") == {"North": 400.0, "South": 250.25}
    print(report._fmt_0(), report.to_dict()["sheets"][0]["cells"][1]["value"])


if __name__ == "__main__":
    main()
