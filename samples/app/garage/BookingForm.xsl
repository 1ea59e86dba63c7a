<?xml version="1.0" encoding="UTF-8"?>
<!-- The booking form: name, registration and the kind of work, posted to Booking. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>

  <xsl:template match="/document">
    <xsl:call-template name="page">
      <xsl:with-param name="title">Book a visit to the workshop</xsl:with-param>
      <xsl:with-param name="body">
        <form id="booking" method="post" action="{$script}/Booking">
          <label for="Customer">Your name</label>
          <input id="Customer" name="Customer" type="text" value="{Form/Customer}"/>
          <label for="Plate">Registration</label>
          <input id="Plate" name="Plate" type="text" value="{Form/Plate}"/>
          <label for="Work">Work</label>
          <select id="Work" name="Work">
            <xsl:variable name="chosen" select="Form/Work"/>
            <xsl:for-each select="$work-kinds">
              <option value="{@code}">
                <xsl:if test="@code = $chosen"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
                <xsl:value-of select="."/>
              </option>
            </xsl:for-each>
          </select>
          <button id="book" type="submit">Book</button>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
